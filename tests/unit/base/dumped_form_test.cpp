#include "base/dumped_form.h"

#include <gtest/gtest.h>

#include <string>

namespace vantle {
namespace {

// Texts in dump()'s form must read back and write out to the same bytes; the others are those
// that dump() would write differently (or that are not JSON at all).
TEST(IsDumpedObject, TrueOnlyForTheBytesDumpWrites) {
  const std::string inForm[] = {
      "{}",
      R"({"a":[1,-2,true,false,null,{}],"b":{"c":[]},"d":"x"})",
      R"({"q":"say \"hi\" \\ \b\f\n\r\t","s":"/"})",
      "{\"u\":\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\x7F\"}",
      R"({"max":18446744073709551615,"min":-9223372036854775808,"z":0})",
      "{\"Z\":1,\"a\":2,\"z\":3,\"\xC3\xA9\":4}",  // byte order: upper case, lower case, UTF-8
  };
  for (const auto& text : inForm) {
    EXPECT_TRUE(isDumpedObject(text, 512)) << text;
    EXPECT_EQ(Json::parse(text).dump(), text);
  }
  const std::string notInForm[] = {
      "",
      "[]",
      " {}",
      "{} ",
      R"({"a": 1})",
      R"({"b":1,"a":2})",
      R"({"a":1,"a":2})",
      R"({"\u0061":1})",
      R"({"a\"":1})",
      R"({"a":"\u0041"})",
      R"({"a":"\/"})",
      R"({"a":1.0})",
      R"({"a":1e2})",
      R"({"a":-0})",
      R"({"a":01})",
      R"({"a":+1})",
      R"({"a":18446744073709551616})",
      R"({"a":-9223372036854775809})",
      R"({"a":tru})",
      R"({"a":[1,]})",
      R"({"a":1,})",
      "{\"a\":\"\x01\"}",
      "{\"a\":\"\xC0\x80\"}",          // overlong
      "{\"a\":\"\xED\xA0\x80\"}",      // surrogate
      "{\"a\":\"\xF4\x90\x80\x80\"}",  // above U+10FFFF
      "{\"a\":\"\xE2\x82\"}",          // cut short
      R"({"a":"open})",
  };
  for (const auto& text : notInForm) EXPECT_FALSE(isDumpedObject(text, 512)) << text;
}

TEST(IsDumpedObject, CountsTheObjectItselfTowardTheDepth) {
  EXPECT_TRUE(isDumpedObject(R"({"a":[{}]})", 3));
  EXPECT_FALSE(isDumpedObject(R"({"a":[{}]})", 2));
  EXPECT_FALSE(isDumpedObject("{}", 0));
}

TEST(DumpSplicing, WritesRawMembersAsTheirTextAndTheRestAsDump) {
  Json frame = {{"t", "req"}, {"id", 7}, {"op", "x/y"}, {"args", rawJson(R"({"k":[1,2]})")}};
  EXPECT_EQ(dumpSplicing(frame), R"({"args":{"k":[1,2]},"id":7,"op":"x/y","t":"req"})");
  Json plain = Json::parse(R"({"b":{"c":[1.5,"\u00e9"]},"a":null})");
  EXPECT_EQ(dumpSplicing(plain), plain.dump());
  EXPECT_THROW(dumpSplicing(Json{{"a", std::string("\xFF")}}), Json::exception);
}

}  // namespace
}  // namespace vantle
