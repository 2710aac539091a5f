/*
 * Checks how a JSON value becomes one line of the wire protocol: keys sorted, slashes escaped and
 * a line break at the end. Text that is already JSON can be spliced in through rawJson, which the
 * encoder copies byte for byte but accepts only in a few places. Values that cannot be written
 * must throw rather than yield a damaged line, and failures are turned into answers with a fixed
 * shape.
 */
#include "core/wire.h"

#include <gtest/gtest.h>

#include "core/helper_failure.h"

namespace vantle {
namespace {

TEST(Wire, SortsKeysAtEveryDepthAndEscapes) {
  struct Case {
    const char* name;
    Json value;
    std::string line;
  };
  // Literals holding bytes such as \xff are split in two because a following b would be read as
  // another hex digit. The whole number 3.0 is written as 3.
  const Case cases[] = {
      {"result",
       Json{{"ok", true}, {"id", "r1"}, {"result", Json{{"b", 1}, {"a", Json{{"z", 0}, {"y", nullptr}}}}}},
       R"({"id":"r1","ok":true,"result":{"a":{"y":null,"z":0},"b":1}})"},
      {"slash", Json{{"p", "/a/b"}}, R"({"p":"\/a\/b"})"},
      {"controls", Json{{"s", std::string("a\nb\tc\x01\"\\", 8)}}, R"({"s":"a\nb\tc\u0001\"\\"})"},
      {"non-ascii as utf-8", Json{{"s", "café ✓ 😀"}}, "{\"s\":\"café ✓ 😀\"}"},
      {"invalid utf-8 replaced",
       Json{{"s", std::string("a\xff"
                              "b\xc3")}},
       "{\"s\":\"a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD\"}"},
      {"numbers", Json{{"i", -5}, {"u", 18446744073709551615ull}, {"f", 2.5}, {"g", 3.0}, {"h", 1e300}},
       R"({"f":2.5,"g":3,"h":1e+300,"i":-5,"u":18446744073709551615})"},
      {"arrays", Json{{"a", Json::array({1, "x", Json::object(), Json::array()})}}, R"({"a":[1,"x",{},[]]})"},
  };
  for (const auto& c : cases) EXPECT_EQ(Wire::encode(c.value), c.line + "\n") << c.name;
}

TEST(Wire, SplicesRawFrameUnchanged) {
  const std::string raw = R"({ "t" : "evt", "url":"https://x/y" , "z":[1,2]})";
  Json line{{"id", "L"}, {"event", Json{{"type", "frame"}, {"conn", "c1"}, {"frame", rawJson(raw)}}}};
  // The spaces and bare slashes inside the raw text survive, while the keys around it are still
  // sorted, so "frame" lands between "conn" and "type".
  EXPECT_EQ(Wire::encode(line), R"({"event":{"conn":"c1","frame":)" + raw +
                                    R"(,"type":"frame"},"id":"L"})"
                                    "\n");
}

TEST(Wire, SplicesAnAnswerWrittenAheadAsTheResultOrItsMember) {
  const Json item{{"b", "x/y"}, {"a", 1}};
  std::string list = "[";
  Wire::appendValue(list, item, 3);
  list += "]";
  EXPECT_EQ(list, R"([{"a":1,"b":"x\/y"}])");
  Json member{{"id", "L"}, {"ok", true}, {"result", Json{{"items", rawJson(list)}, {"more", false}}}};
  Json whole{{"id", "L"}, {"ok", true}, {"result", rawJson(R"({"items":)" + list + "}")}};
  Json built{{"id", "L"}, {"ok", true}, {"result", Json{{"items", Json::array({item})}, {"more", false}}}};
  // A list written piece by piece must give the same bytes as one built as a Json value, so a
  // reader cannot tell them apart.
  EXPECT_EQ(Wire::encode(member), Wire::encode(built));
  EXPECT_EQ(Wire::encode(whole), R"({"id":"L","ok":true,"result":{"items":[{"a":1,"b":"x\/y"}]}})"
                                 "\n");
}

// Raw text is taken as the event's frame, as the result or as a direct member of the result. At
// the top level, inside an array or one object deeper it is refused. A raw line break is refused
// even in a permitted place, because it would end the line early.
TEST(Wire, RefusesRawValuesOutsideTheFrameSlot) {
  const Json misplaced[] = {
      Json{{"id", "L"}, {"frame", rawJson("{}")}},
      Json{{"id", "L"}, {"result", Json{{"list", Json::array({rawJson("{}")})}}}},
      Json{{"id", "L"}, {"result", Json{{"inner", Json{{"frame", rawJson("{}")}}}}}},
      Json{{"id", "L"}, {"result", rawJson("{\"a\":\n1}")}},  // a raw line break
      Json{{"id", "L"}, {"event", Json{{"inner", Json{{"frame", rawJson("{}")}}}}}},
      Json{{"id", "L"}, {"event", Json{{"frame", rawJson("{\"a\":\"x\ny\"}")}}}},  // a raw line break
  };
  for (const auto& value : misplaced) {
    try {
      Wire::encode(value);
      ADD_FAILURE() << "encoded " << value.dump();
    } catch (const HelperFailure& f) {
      // Compares the whole failure, so code and message are both fixed.
      EXPECT_EQ(f, HelperFailure("helper_failed", "The Mac helper could not write a frame."));
    }
  }
}

TEST(Wire, RefusesValuesThatCannotBeWritten) {
  EXPECT_ANY_THROW(Wire::encode(Json{{"n", std::numeric_limits<double>::infinity()}}));
  Json deep = Json::array();
  // Leaves arrays nested kMaxJsonDepth + 6 deep, counting the empty one at the centre.
  for (int i = 0; i < kMaxJsonDepth + 5; ++i) deep = Json::array({std::move(deep)});
  EXPECT_ANY_THROW(Wire::encode(Json{{"deep", deep}}));
}

// A HelperFailure keeps its own code and message. Another exception gets the general text, so
// "boom" does not reach the line. An empty id is still written.
TEST(Wire, FailureLines) {
  EXPECT_EQ(
      Wire::encode(Wire::failure("a", std::make_exception_ptr(HelperFailure::badInput()))),
      R"({"error":{"code":"bad_input","message":"The Mac helper request is invalid."},"id":"a","ok":false})"
      "\n");
  EXPECT_EQ(
      Wire::encode(Wire::failure("", std::make_exception_ptr(std::runtime_error("boom")))),
      R"({"error":{"code":"helper_failed","message":"The Mac helper could not finish this operation."},)"
      R"("id":"","ok":false})"
      "\n");
}

}  // namespace
}  // namespace vantle
