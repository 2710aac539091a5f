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

TEST(JsonScan, AcceptsExactlyWhatTheJsonLibraryAccepts) {
  const char* cases[] = {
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
  for (const char* text : cases) {
    const std::string_view view(text);
    EXPECT_EQ(JsonScan::scan(view, kMaxJsonDepth).has_value(), libraryAccepts(view)) << text;
  }
  const std::string nul("[\"a\0b\"]", 7);
  EXPECT_FALSE(JsonScan::scan(nul, kMaxJsonDepth));
}

// Long strings go by sixty-four bytes, then sixteen, then eight, at a time: a byte that ends or
// breaks the string is found wherever it sits in a block or a word, and in the bytes left over
// after the last one.
TEST(JsonScan, LongStringsWithOneSpecialByteAnywhere) {
  const std::string specials[] = {"\"",   "\\",       "\\n",  "\x01", "\x1f",
                                  "\x7f", "\xc3\xa9", "\xff", " ",    std::string(1, '\0')};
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

}  // namespace
}  // namespace vantle
