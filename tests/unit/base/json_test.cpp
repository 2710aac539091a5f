// The one JSON parser for outside input, and raw JSON carried inside values.
#include "base/json.h"

#include <gtest/gtest.h>

#include <string>

namespace vantle {
namespace {

TEST(ParseJson, RefusesWhatIsNotOneValidText) {
  struct Case {
    std::string text;
    bool ok;
  };
  const Case cases[] = {
      {R"( {"a":[1,2.5,"x"]} )", true},
      {"", false},
      {"{} {}", false},
      {std::string("\"a\0b\"", 5), false},  // a raw NUL byte
      {"\"\xC3\x28\"", false},              // invalid UTF-8
      {"1e400", false},                     // out of double range
      {"[1,]", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parseJson(c.text).has_value(), c.ok) << c.text;
}

TEST(ParseJson, NestingCapIsCountedOutsideStrings) {
  const std::string deepest = std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']');
  EXPECT_TRUE(parseJson(deepest));
  EXPECT_FALSE(parseJson("[" + deepest + "]"));
  EXPECT_TRUE(nestingWithin("\"" + std::string(1000, '[') + "\"", 1));
  EXPECT_FALSE(nestingWithin("[[", 1));
}

TEST(RawJson, CarriesItsBytesUnchanged) {
  const Json raw = rawJson(R"({"b":1,"a":2})");
  ASSERT_TRUE(isRawJson(raw));
  EXPECT_EQ(rawJsonBytes(raw), R"({"b":1,"a":2})");
  EXPECT_FALSE(isRawJson(Json::binary({1, 2})));
  EXPECT_FALSE(isRawJson(Json("text")));
}

// The size check of large arguments counts instead of writing: it must give dump()'s length
// exactly, and refuse exactly what dump() refuses.
TEST(DumpedSize, IsTheLengthOfTheDump) {
  const std::string texts[] = {
      R"({"a":[1,-2,0,18446744073709551615,-9223372036854775808,true,false,null,{},[],""]})",
      R"({"s":"quote \" back \\ slash / \b\f\n\r\t \u0001 \u001f \u007f é 漢 😀"})",
      R"({"f":[0.5,-1e300,3.0,1.0e-7,123456789.125,-0.0],"nested":{"z":{"y":[[[]]]}}})",
      R"({"\u00e9\n":"k","":1})",
  };
  for (const auto& text : texts) {
    auto value = parseJson(text);
    ASSERT_TRUE(value) << text;
    EXPECT_EQ(dumpedSize(*value), value->dump().size()) << text;
  }
  for (std::string bad : {"\xff", "\xc0\x80", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82", "a\x80"}) {
    Json value = {{"k", {bad}}};
    EXPECT_THROW(value.dump(), Json::exception);
    EXPECT_FALSE(dumpedSize(value));
    EXPECT_FALSE(dumpedSize(Json{{bad, 1}}));
  }
}

}  // namespace
}  // namespace vantle
