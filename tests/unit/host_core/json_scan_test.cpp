#include "host_core/json_scan.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/json.h"

namespace vantle {
namespace {

// The scan must accept exactly what the JSON library accepts (at the same depth cap).
bool libraryAccepts(std::string_view text) {
  if (!nestingWithin(text)) return false;
  return !nlohmann::json::parse(text.begin(), text.end(), nullptr, false).is_discarded();
}

const char* const kCases[] = {
      "{}",
      "[]",
      " {\"a\" : [1, 2.5e3, -0, true, false, null, \"x\"] } ",
      "0",
      "-0.0e+1",
      "\"\"",
      "1E400",
      "1e-400",
      "123456789012345678901234567890",
      "-",
      "01",
      "1.",
      ".5",
      "1e",
      "+1",
      "[1,]",
      "[,1]",
      "{,}",
      "{\"a\"}",
      "{\"a\":}",
      "{\"a\":1,}",
      "{\"a\" 1}",
      "[1 2]",
      "{} {}",
      "",
      "   ",
      "tru",
      "nul",
      "truex",
      "\"\\u0074\"",
      "\"\\ud83d\\ude00\"",
      "\"\\ud83d\"",
      "\"\\ude00\"",
      "\"\\ud83d\\u0041\"",
      "\"\\x\"",
      "\"\\u12\"",
      "\"a\tb\"",
      "\"\x7f\"",
      "\"\xc3\xa9\"",
      "\"\xc3\"",
      "\"\xc0\xaf\"",
      "\"\xe0\x80\xaf\"",
      "\"\xed\xa0\x80\"",
      "\"\xef\xbf\xbf\"",
      "\"\xf4\x8f\xbf\xbf\"",
      "\"\xf4\x90\x80\x80\"",
      "\"\xf0\x9f\x98\x80\"",
      "\"\xff\"",
      "[[[]]]",
      "[[]",
      "[]]",
      "{\"a\":{\"b\":[{}]}}",
      "\"unterminated",
      "[\"a\",\n\"b\"]",
      "\xef\xbb\xbf{}",
      "{\"t\":\"x\"}\x00",
      "nan",
      "Infinity",
      "-1.5E-3",
      "1e+",
      "[-]",
};

TEST(JsonScan, AcceptsExactlyWhatTheJsonLibraryAccepts) {
  for (const char* text : kCases) {
    const std::string_view view(text);
    EXPECT_EQ(JsonScan::scan(view, kMaxJsonDepth).has_value(), libraryAccepts(view)) << text;
  }
  const std::string nul("[\"a\0b\"]", 7);
  EXPECT_FALSE(JsonScan::scan(nul, kMaxJsonDepth));
}

// Long strings go by sixty-four bytes, then sixteen, then eight, at a time: a byte that ends or
// breaks the string is found wherever it sits in a block or a word, and in the bytes left over
// after the last one, with the widest registers the CPU has and with 16-byte ones.
TEST(JsonScan, LongStringsWithOneSpecialByteAnywhere) {
  const std::string specials[] = {"\"",   "\\",       "\\n",  "\x01", "\x1f",
                                  "\x7f", "\xc3\xa9", "\xff", " ",    std::string(1, '\0')};
  for (const bool wide : {true, false}) {
    JsonScan::useWideRegisters(wide);
    for (const auto& special : specials) {
      for (std::size_t at = 0; at < 160; ++at) {
        const std::string text =
            "{\"t\":\"" + std::string(at, 'a') + special + std::string(159 - at, 'b') + "\"}";
        const auto scanned = JsonScan::scan(text, kMaxJsonDepth);
        EXPECT_EQ(scanned.has_value(), libraryAccepts(text)) << text;
        if (scanned && text.find('\\') == std::string::npos) {
          EXPECT_EQ(scanned->t, text.substr(6, text.size() - 8)) << text;
        }
      }
    }
  }
  JsonScan::useWideRegisters(true);
}

TEST(JsonScan, DepthCap) {
  EXPECT_TRUE(JsonScan::scan(std::string(512, '[') + std::string(512, ']'), 512));
  EXPECT_FALSE(JsonScan::scan(std::string(513, '[') + std::string(513, ']'), 512));
  EXPECT_FALSE(JsonScan::scan(std::string(1'000'000, '['), 512));
}

TEST(JsonScan, TopLevelKindAndId) {
  const auto a = JsonScan::scan(R"({"\u0074":"r\u0065q","id":12,"x":{"t":"no","id":1}})", 512);
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->isObject);
  EXPECT_EQ(a->t, "req");
  EXPECT_EQ(a->id, "12");
  const auto b = JsonScan::scan(R"({"id":1.5e2,"id":"7","t":"a","t":["b"]})", 512);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->t, std::nullopt);
  EXPECT_EQ(b->id, std::nullopt);
  const auto c = JsonScan::scan(R"([{"t":"req"}])", 512);
  ASSERT_TRUE(c);
  EXPECT_FALSE(c->isObject);
  EXPECT_EQ(c->t, std::nullopt);
}

bool sameResult(const std::optional<JsonScan::TopLevel>& a, const std::optional<JsonScan::TopLevel>& b) {
  if (!a || !b) return a.has_value() == b.has_value();
  return a->isObject == b->isObject && a->t == b->t && a->id == b->id;
}

// A text checked in pieces gives what the whole text gives, wherever it is cut: inside a number,
// a literal, an escape, a surrogate pair, a multi-byte character, a long string or the byte-order
// mark, and when every byte comes alone. One stream serves text after text through reset().
TEST(JsonScan, TextInPiecesGivesTheSameResult) {
  std::vector<std::string> texts(std::begin(kCases), std::end(kCases));
  texts.insert(texts.end(), {
                                R"({"id":123456789,"t":"r\u0065q\ud83d\ude00","x":[1.5e3,-0,{"t":1}]})",
                                "\xef\xbb\xbf{\"t\":\"\xc3\xa9\xf0\x9f\x98\x80\",\"id\":-4e-2}",
                                R"({"t":"a","id":12,"t":"b","id":1e400})",
                                R"({"t":"evt","p":")" + std::string(300, 'x') + "\\n" + std::string(70, 'y') + R"("} )",
                                R"({"t" : "req" , "id" : 7 })",
                                "{\"t\":\"x\xed\xa0\x80\"}",
                            });
  JsonScan::Stream stream(kMaxJsonDepth);
  for (const std::string& text : texts) {
    const auto whole = JsonScan::scan(text, kMaxJsonDepth);
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      stream.reset();
      stream.advance(std::string_view(text).substr(0, cut));
      EXPECT_TRUE(sameResult(stream.finish(text), whole)) << text << " cut at " << cut;
    }
    stream.reset();
    for (std::size_t length = 0; length <= text.size(); ++length) {
      stream.advance(std::string_view(text).substr(0, length));
    }
    EXPECT_TRUE(sameResult(stream.finish(text), whole)) << text << " byte by byte";
  }
}

}  // namespace
}  // namespace vantle
