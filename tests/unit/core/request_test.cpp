#include "core/request.h"

#include <gtest/gtest.h>

#include "core/helper_failure.h"

namespace vantle {
namespace {

std::string repeat(const std::string& unit, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += unit;
  return s;
}

TEST(Request, DecodesAValidEnvelope) {
  auto request = Request::decode(R"({"op":"apps.list","args":{},"id":"r1"})");
  EXPECT_EQ(request.id, "r1");
  EXPECT_EQ(request.op, "apps.list");
  EXPECT_EQ(request.args, Json::object());
  // A carriage return before the line feed is JSON white space.
  EXPECT_EQ(Request::decode("{\"id\":\"r2\",\"op\":\"apps.list\",\"args\":{}}\r").id, "r2");
}

TEST(Request, RefusesBadEnvelopesWithTheRightIdentity) {
  struct Case {
    const char* name;
    std::string line;
    std::string identity;
  };
  const std::string id128 = std::string(128, 'i');
  const Case cases[] = {
      {"empty line", "", ""},
      {"not json", "{", ""},
      {"not an object", "[1]", ""},
      {"id not a string", R"({"id":5,"op":"apps.list","args":{}})", ""},
      {"extra key", R"({"id":"a","op":"apps.list","args":{},"x":1})", "a"},
      {"missing args", R"({"id":"a","op":"apps.list"})", "a"},
      {"args an array", R"({"id":"a","op":"apps.list","args":[]})", "a"},
      {"args null", R"({"id":"a","op":"apps.list","args":null})", "a"},
      {"empty id", R"({"id":"","op":"apps.list","args":{}})", ""},
      {"id of 129 bytes", R"({"id":")" + repeat("\xe2\x82\xac", 43) + R"(","op":"apps.list","args":{}})", ""},
      {"op not a string", R"({"id":"a","op":1,"args":{}})", "a"},
      {"op of 101 bytes", R"({"id":"a","op":")" + std::string(101, 'o') + R"(","args":{}})", "a"},
      {"unknown op", R"({"id":"a","op":"apps.nothing","args":{}})", "a"},
      {"empty op", R"({"id":"a","op":"","args":{}})", "a"},
      {"nul after the object", std::string("{\"id\":\"a\",\"op\":\"apps.list\",\"args\":{}}\0junk", 42), ""},
      {"invalid utf-8", "{\"id\":\"a\xff\",\"op\":\"apps.list\",\"args\":{}}", ""},
      {"too deep",
       R"({"id":"a","op":"apps.list","args":{"x":)" + std::string(600, '[') + std::string(600, ']') + "}}",
       ""},
      {"longest id ok but bad op", R"({"id":")" + id128 + R"(","op":"x","args":{}})", id128},
  };
  for (const auto& c : cases) {
    std::string identity = "unset";
    try {
      Request::decode(c.line, &identity);
      ADD_FAILURE() << c.name << " decoded";
    } catch (const HelperFailure& f) {
      EXPECT_EQ(f, HelperFailure::badInput()) << c.name;
    }
    EXPECT_EQ(identity, c.identity) << c.name;
    EXPECT_EQ(Request::identity(c.line), c.identity) << c.name;
  }
}

TEST(Request, IdLengthIsCountedInBytes) {
  const auto line = [](const std::string& id) {
    return R"({"id":")" + id + R"(","op":"apps.list","args":{}})";
  };
  EXPECT_EQ(Request::decode(line(std::string(128, 'a'))).id.size(), 128u);
  EXPECT_EQ(Request::decode(line(repeat("\xe2\x82\xac", 42))).id.size(), 126u);
  EXPECT_THROW(Request::decode(line(std::string(129, 'a'))), HelperFailure);
}

TEST(Request, LineOverTheCapHasNoIdentity) {
  std::string line = R"({"id":"a","op":"apps.list","args":{"pad":")" + std::string(1'048'576, 'p') + "\"}}";
  EXPECT_EQ(Request::identity(line), "");
  EXPECT_THROW(Request::decode(line), HelperFailure);
}

}  // namespace
}  // namespace vantle
