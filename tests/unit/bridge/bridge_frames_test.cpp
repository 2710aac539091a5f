/*
 * Checks how one frame body is parsed for relaying and how the opening hello of a connection is
 * judged. The parse tests compare the raw bytes that are kept, the kind found at the top level,
 * and the object, which is built only when the second argument asks for it. The hello tests start
 * from one accepted object, change it, and compare the reason of the refusal, so they pin both the
 * limits of each field and the order of the checks.
 */
#include "bridge/bridge_frames.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "build_settings.h"

namespace vantle::bridge {
namespace {

// The closing slash belongs to the origin: a case below cuts it off and expects a refusal.
const std::string kOrigin = "chrome-extension://" + std::string(settings::extensionIds[0]) + "/";

TEST(BridgeFramesParse, RefusesWhatCannotBeSpliced) {
  // The length is given because a plain C string would end at the NUL byte and leave only the five
  // characters before it.
  const std::string nul("{\"a\":\0}", 7);
  for (std::string bad :
       {std::string(""), std::string("[1]"), std::string(" {}"), nul, std::string("{\"a\":1"),
        std::string("{\"a\":\"x\ny\"}"), std::string("{\"a\":\"\xff\"}"), std::string("{} {}"),
        std::string("{\"a\":1}\n[")}) {
    EXPECT_FALSE(BridgeFrames::parse(bad)) << bad;
  }
}

TEST(BridgeFramesParse, DropsLineBreaksBetweenTokensOnly) {
  // The CR and LF bytes between tokens and at the end go, while the escape inside the string is a
  // backslash and an "n", not a line break, and stays as written.
  auto parsed = BridgeFrames::parse("{\"t\":\"res\",\r\n\"s\":\"a\\nb/\"}\n", true);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->kind, "res");
  EXPECT_EQ(rawJsonBytes(parsed->raw), "{\"t\":\"res\",\"s\":\"a\\nb/\"}");
  EXPECT_EQ((*parsed->object)["s"], "a\nb/");

  // Spaces between tokens are kept, so a body without line breaks comes back byte for byte.
  std::string plain = "{ \"t\" : \"evt\" }";
  EXPECT_EQ(rawJsonBytes(BridgeFrames::parse(plain)->raw), plain);
}

// Relayed frames are not read as objects: the scan finds the top-level "t" alone.
TEST(BridgeFramesParse, FindsTheTopLevelKindWithoutBuildingTheObject) {
  // A nested "t" does not count, a "t" that is no string gives no kind without refusing the frame,
  // the last of two wins, and escapes are decoded before the kind is compared.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {R"({"t":"evt","d":[1,{"t":"res"}]})", "evt"},
      {R"({"d":{"t":"res"}})", std::nullopt},
      {R"({"t":1})", std::nullopt},
      {R"({"t":"res","t":"hello"})", "hello"},
      {R"({"t":"e\u0076t"})", "evt"},
  };
  for (const auto& [text, kind] : cases) {
    auto parsed = BridgeFrames::parse(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(parsed->kind, kind) << text;
    EXPECT_FALSE(parsed->object) << text;
    EXPECT_EQ(BridgeFrames::parse(text, true)->object, Json::parse(text)) << text;
  }
}

TEST(BridgeFramesParse, RefusesNestingBeyondTheCap) {
  // The brackets balance, so the depth of 601 levels, the object and 600 arrays, is the only
  // ground for refusal.
  std::string deep = "{\"a\":" + std::string(600, '[') + std::string(600, ']') + "}";
  EXPECT_FALSE(BridgeFrames::parse(deep));
}

// An accepted hello gives the empty string, which is what the passing cases below expect.
std::string reasonOf(const Json& hello) {
  auto result = BridgeFrames::hostHello(hello);
  if (auto* refusal = std::get_if<BridgeFrames::Refusal>(&result)) return refusal->reason;
  return "";
}

Json goodHello() {
  return Json{{"t", "host"},
              {"v", 1},
              {"origin", kOrigin},
              {"parent", {{"bundleId", "com.google.Chrome"}, {"teamId", "EQHXZ8M8AV"}, {"pid", 4242}}}};
}

TEST(BridgeFramesHello, ChecksInOrder) {
  const std::string notHello = "its client did not open with the host's hello";
  const std::string version = "its client speaks another version of the bridge protocol";
  const std::string origin = "its client named an origin that is not the Vantle extension";
  const std::string parent = "its client's hello does not name the browser it verified";
  struct Case {
    const char* name;
    std::function<void(Json&)> change;
    std::string reason;
  };
  // Most limits are tested from the refused side; for the pid both sides are here: 0 and
  // 2147483647 pass, -1 and 2147483648 do not.
  std::vector<Case> cases = {
      {"good", [](Json&) {}, ""},
      {"extra keys ignored", [](Json& h) { h["extra"] = 1; }, ""},
      {"v as 1.0", [](Json& h) { h["v"] = 1.0; }, ""},
      {"pid 0", [](Json& h) { h["parent"]["pid"] = 0; }, ""},
      {"pid max", [](Json& h) { h["parent"]["pid"] = 2147483647; }, ""},
      {"no t", [](Json& h) { h.erase("t"); }, notHello},
      {"t res", [](Json& h) { h["t"] = "res"; }, notHello},
      {"t number", [](Json& h) { h["t"] = 1; }, notHello},
      {"v true", [](Json& h) { h["v"] = true; }, version},
      {"v string", [](Json& h) { h["v"] = "1"; }, version},
      {"v 2 with foreign origin",
       [](Json& h) {
         // Two fields are wrong at once, and the expected reason shows that the version is judged
         // before the origin.
         h["v"] = 2;
         h["origin"] = "chrome-extension://x/";
       },
       version},
      {"no origin", [](Json& h) { h.erase("origin"); }, origin},
      {"origin without slash", [](Json& h) { h["origin"] = kOrigin.substr(0, kOrigin.size() - 1); }, origin},
      {"no parent", [](Json& h) { h.erase("parent"); }, parent},
      {"fourth key", [](Json& h) { h["parent"]["x"] = 1; }, parent},
      {"no teamId", [](Json& h) { h["parent"].erase("teamId"); }, parent},
      {"bundleId 256", [](Json& h) { h["parent"]["bundleId"] = std::string(256, 'a'); }, parent},
      {"bundleId empty", [](Json& h) { h["parent"]["bundleId"] = ""; }, parent},
      {"teamId 21", [](Json& h) { h["parent"]["teamId"] = std::string(21, 'A'); }, parent},
      {"pid -1", [](Json& h) { h["parent"]["pid"] = -1; }, parent},
      {"pid 12.5", [](Json& h) { h["parent"]["pid"] = 12.5; }, parent},
      {"pid 2^31", [](Json& h) { h["parent"]["pid"] = 2147483648LL; }, parent},
      {"pid true", [](Json& h) { h["parent"]["pid"] = true; }, parent},
  };
  for (const auto& c : cases) {
    Json hello = goodHello();
    c.change(hello);
    EXPECT_EQ(reasonOf(hello), c.reason) << c.name;
  }
}

TEST(BridgeFramesHello, ReportsThePidAsAnInteger) {
  Json hello = goodHello();
  // The value is held as a floating-point number, and the dump below must show 12 and not 12.0.
  hello["parent"]["pid"] = 12.0;
  auto result = BridgeFrames::hostHello(hello);
  auto& accepted = std::get<BridgeFrames::Hello>(result);
  EXPECT_EQ(accepted.origin, kOrigin);
  EXPECT_EQ(accepted.parent.dump(), R"({"bundleId":"com.google.Chrome","pid":12,"teamId":"EQHXZ8M8AV"})");
}

}  // namespace
}  // namespace vantle::bridge
