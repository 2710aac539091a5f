// The tap facet reads "tap.json" leniently: text that is no JSON object counts as a missing file,
// a key given twice keeps its last value, and every field of an entry keeps its own default for a
// value of another type, a nested value or one out of range.
#include "platform/tap_events.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "temp_desktop.h"

namespace vantle::platform {

bool operator==(const TapEntry& a, const TapEntry& b) {
  return a.seq == b.seq && a.type == b.type && a.x == b.x && a.y == b.y && a.keyCode == b.keyCode &&
         a.flags == b.flags && a.textLength == b.textLength;
}

void PrintTo(const TapEntry& e, std::ostream* out) {
  *out << "{seq " << e.seq << ", type " << e.type << ", x " << e.x << ", y " << e.y << ", keyCode " << e.keyCode
       << ", flags " << e.flags << ", textLength " << e.textLength << "}";
}

namespace {

struct Case {
  Case(std::string text, std::vector<TapEntry> entries = {}, int64_t highestSeq = 0, bool refuse = false)
      : text(std::move(text)), entries(std::move(entries)), highestSeq(highestSeq), refuse(refuse) {}
  std::string text;  // the file's bytes; none written when empty
  std::vector<TapEntry> entries;
  int64_t highestSeq;
  bool refuse;
};

// What the facet makes of `text` as a desktop's "tap.json".
TapEvents read(const std::string& text) {
  test_support::TempDesktop temp("tap-events");
  temp.write("grants.json", Json::object());  // makes the folder
  if (!text.empty()) std::ofstream(temp.folder() + "/tap.json", std::ios::binary) << text;
  return *tapEvents(temp.desktop());
}

std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

void expectRead(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.size() > 200 ? c.text.substr(0, 200) + "..." : c.text);
    const TapEvents got = read(c.text);
    EXPECT_EQ(got.entries, c.entries);
    EXPECT_EQ(got.highestSeq, c.highestSeq);
    EXPECT_EQ(got.refuse, c.refuse);
  }
}

constexpr char kNul[] = "{\"refuse\": true, \"events\": [{\"seq\": 1}]}\0 ";

TEST(TapEventsTest, TextThatIsNoJsonObjectReadsAsAMissingFile) {
  expectRead({
      {""},  // missing
      {R"(not json)"},
      {R"({"refuse": true, "events": [{"seq": 1}, {"seq": 2)"},  // ends halfway
      {std::string(kNul, sizeof kNul - 1)},
      {R"({"refuse": true} x)"},
      {R"({"refuse": true}{})"},
      {R"([{"refuse": true, "events": [{"seq": 1}]}])"},
      {R"(true)"},
      {"{\"refuse\": true, \"events\": [{\"seq\": 1, \"text\": \"\xFF\"}]}"},  // not UTF-8
      {R"({"refuse": true, "events": [{"seq": 1, "x": 1e400}]})"},           // beyond a double
      // 513 levels: deeper than any input is read
      {R"({"refuse": true, "events": [{"seq": 1, "x": )" + nested(510) + "}]}"},
  });
}

TEST(TapEventsTest, AFolderOrAFifoNamedTapJsonIsNoFile) {
  for (auto make : {+[](const char* path) { return ::mkdir(path, 0700); },
                    +[](const char* path) { return ::mkfifo(path, 0600); }}) {
    test_support::TempDesktop temp("tap-events");
    temp.write("grants.json", Json::object());
    ASSERT_EQ(make((temp.folder() + "/tap.json").c_str()), 0);
    EXPECT_EQ(temp.desktop().state()->files.count("tap.json"), 0u);
    EXPECT_TRUE(tapEvents(temp.desktop())->entries.empty());
  }
}

TEST(TapEventsTest, RootKeysGivenTwiceKeepTheirLastValue) {
  expectRead({
      {R"( {"refuse": true} )", {}, 0, true},
      {R"({"refuse": true, "events": {"seq": 1}})", {}, 0, true},
      {R"({"events": "a", "refuse": false})"},
      {R"({"events": [{"seq": 1}, {"seq": 2}], "refuse": true, "events": [{"seq": 3}], "refuse": 1})",
       {{.seq = 3}}, 3},
      {R"({"events": [{"seq": 5}], "events": null, "refuse": 1, "refuse": true})", {}, 0, true},
      {R"({"events": [{"seq": 5}], "refuse": true, "refuse": [true]})", {{.seq = 5}}, 5},
      {R"({"other": {"events": [{"seq": 1}], "refuse": true}, "events": []})"},
  });
}

TEST(TapEventsTest, RefuseIsOnlyBooleanTrue) {
  expectRead({
      {R"({"refuse": true})", {}, 0, true},
      {R"({"refuse": false})"},
      {R"({"refuse": 1})"},
      {R"({"refuse": "true"})"},
      {R"({"refuse": null})"},
      {R"({"refuse": {"refuse": true}})"},
  });
}

TEST(TapEventsTest, ElementsThatAreNoObjectsAreSkippedAndNestedValuesTakeTheDefault) {
  expectRead({
      {R"({"events": [1, "a", null, true, [{"seq": 9}], {"seq": 3, "type": "keyDown"}, []]})",
       {{.seq = 3, .type = 10}}, 3},
      {R"({"events": [{"other": {"seq": 8, "events": [{"seq": 7}]}, "seq": {"n": 1}, "type": ["keyDown"],
                       "x": [1.5], "y": {"v": 2}, "keyCode": {}, "flags": [7], "text": ["s"]},
                      {"seq": 2}]})",
       {{}, {.seq = 2}}, 2},
      // a field given twice keeps its last value, a nested one included
      {R"({"events": [{"seq": 4, "keyCode": 7, "seq": 2, "keyCode": [1], "text": "ab", "text": 5,
                       "x": 1, "x": 2.5, "flags": 1, "flags": {}}]})",
       {{.seq = 2, .x = 2.5}}, 2},
      // 512 levels: read, the deep value ignored
      {R"({"refuse": true, "events": [{"seq": 1, "x": )" + nested(509) + "}]}", {{.seq = 1}}, 1, true},
  });
}

TEST(TapEventsTest, NumbersKeepEachFieldsRange) {
  expectRead({
      {R"({"events": [{"seq": -5}, {"seq": -0}, {"seq": 0}, {"seq": 3.0}, {"seq": 2.5}, {"seq": 1e2}, {"seq": "4"},
                      {"seq": true}, {"seq": 18446744073709551616}]})",
       {{}, {}, {}, {}, {}, {}, {}, {}, {}}, 0},
      {R"({"events": [{"seq": 9223372036854775807}, {"seq": 9223372036854775808}, {"seq": 18446744073709551615},
                      {"seq": 12}]})",
       {{.seq = INT64_MAX}, {.seq = INT64_MAX}, {.seq = INT64_MAX}, {.seq = 12}}, INT64_MAX},
      {R"({"events": [{"keyCode": 65535}, {"keyCode": 65536}, {"keyCode": 18446744073709551615}, {"keyCode": -1},
                      {"keyCode": 1e3}, {"keyCode": 36}]})",
       {{.keyCode = 65535}, {.keyCode = 65535}, {.keyCode = 65535}, {}, {}, {.keyCode = 36}}},
      {R"({"events": [{"flags": 18446744073709551615}, {"flags": -1048576}, {"flags": 1.0}, {"flags": 1048576}]})",
       {{.flags = UINT64_MAX}, {}, {}, {.flags = 1048576}}},
      {R"({"events": [{"x": -3, "y": 1e308}, {"x": 18446744073709551615, "y": -9223372036854775808},
                      {"x": "1", "y": true}, {"x": -0.5, "y": 1E-2}]})",
       {{.x = -3, .y = 1e308},
        {.x = 18446744073709551615.0, .y = -9223372036854775808.0},
        {},
        {.x = -0.5, .y = 0.01}}},
  });
}

TEST(TapEventsTest, TypesAndTextLengths) {
  expectRead({
      {R"({"events": [{"type": "leftMouseDown"}, {"type": "rightMouseDown"}, {"type": "otherMouseDown"},
                      {"type": "keyDown"}, {"type": "tapDisabledByTimeout"}, {"type": "tapDisabledByUserInput"},
                      {"type": "keyUp"}, {"type": 10}, {"type": "KeyDown"}]})",
       {{.type = 1}, {.type = 3}, {.type = 25}, {.type = 10}, {.type = kTapDisabledByTimeoutType},
        {.type = kTapDisabledByUserInputType}, {}, {}, {}}},
      {"{\"events\": [{\"text\": \"H\xF0\x9F\x98\x80\"}, {\"text\": \"\xC3\xA9\xE2\x82\xAC\"}, {\"text\": \"\"},"
       " {\"text\": \"\\ud83d\\ude00\\n\"}, {\"text\": 5}, {\"text\": null}]}",
       {{.textLength = 3}, {.textLength = 2}, {}, {.textLength = 3}, {}, {}}},
  });
}

}  // namespace
}  // namespace vantle::platform
