#include "core/request.h"

#include <gtest/gtest.h>

#include "base/dumped_form.h"
#include "core/helper_failure.h"
#include "core/relayed_args.h"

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

// A "bridge.send" line long enough for its frame's args to be kept as text when they are in
// dump()'s form. Whichever way a line is read, the request (or refusal) is the one the whole
// parse gives: the frame written is the whole parse's frame.dump().
TEST(Request, LargeSendLinesGiveTheRequestTheWholeParseGives) {
  const std::string pad(RelayedArgs::kWorthFrom, 'p');
  const std::string padded = R"("s":")" + pad + R"(")";
  const auto line = [](const std::string& frameMembers, const std::string& tail = "") {
    return R"({"id":"r","op":"bridge.send","args":{"conn":"c1","frame":{"t":"req","id":1,"op":"o",)" +
           frameMembers + "}}" + tail + "}";
  };
  const auto nested = [&](int arrays) {
    return R"("args":{"a":)" + std::string(arrays, '[') + std::string(arrays, ']') + "," + padded + "}";
  };
  const auto sized = [](std::size_t bytes) {  // args of `bytes` bytes in dump()'s form
    return R"("args":{"s":")" + std::string(bytes - 8, 'x') + R"("})";
  };
  struct Case {
    const char* name;
    std::string line;
    bool accepted;
    bool keptAsText;
  };
  const Case cases[] = {
      {"in form", line(R"("args":{"n":[1,-2],)" + padded + "}"), true, true},
      {"white space", line(R"("args":{ )" + padded + "}"), true, false},
      {"escaped quotes and backslashes", line(R"("args":{"q":"x\"y\\\"",)" + padded + "}"), true, true},
      {"a float", line(R"("args":{"f":1.0,)" + padded + "}"), true, false},
      {"a \\u escape", line(R"("args":{"e":"\u0041",)" + padded + "}"), true, false},
      {"args twice, the last kept", line(R"("args":{)" + padded + R"(},"args":{"n":1})"), true, true},
      {"args again under an escaped key", line(R"("args":{)" + padded + R"(},"\u0061rgs":{"n":2})"), true,
       false},
      {"the line's args twice",
       line(R"("args":{)" + padded + "}",
            R"(,"args":{"conn":"c2","frame":{"t":"req","id":2,"op":"o","args":{}}})"),
       true, true},
      {"another op",
       R"({"id":"r","op":"bridge.close","args":{"conn":"c1","frame":{"t":"req","id":1,"op":"o","args":{)" +
           padded + "}}}}",
       false, false},
      {"args of 1,000,000 bytes", line(sized(1'000'000)), true, true},
      {"args of 1,000,001 bytes", line(sized(1'000'001)), false, false},
      {"args not an object", line(R"("args":[")" + pad + R"("])"), false, false},
      {"invalid after the args", line(R"("args":{)" + padded + "}", ",}"), false, false},
      {"512 deep", line(nested(508)), true, true},
      {"513 deep", line(nested(509)), false, false},
  };
  for (const auto& c : cases) {
    ASSERT_GE(c.line.size(), RelayedArgs::kWorthFrom) << c.name;
    const Json whole = Json::parse(c.line, nullptr, false);
    try {
      Request request = Request::decode(c.line);
      ASSERT_TRUE(c.accepted) << c.name << " decoded";
      ASSERT_FALSE(whole.is_discarded()) << c.name;
      EXPECT_EQ(dumpSplicing(request.args["frame"]), whole["args"]["frame"].dump()) << c.name;
      EXPECT_EQ(isRawJson(request.args["frame"]["args"]), c.keptAsText) << c.name;
    } catch (const HelperFailure& f) {
      EXPECT_FALSE(c.accepted) << c.name << " refused";
      EXPECT_EQ(f, HelperFailure::badInput()) << c.name;
    }
  }
}

}  // namespace
}  // namespace vantle
