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

}  // namespace
}  // namespace vantle
