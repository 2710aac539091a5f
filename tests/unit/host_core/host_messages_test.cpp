/*
 * Checks what the host reads from and writes to the browser's JSON messages. A message's kind is
 * its top-level "t" string, and a body that is not one valid object has none. The two messages the
 * host writes itself, the refusal of an oversized request and its hello, are compared byte for
 * byte.
 */
#include "host_core/host_messages.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "host_core/browser_host.h"

namespace vantle {
namespace {

TEST(HostMessages, KindTable) {
  // A "t" deeper inside does not count. When "t" is repeated the last one decides, even if that
  // leaves no kind because it is a number. Text after the object voids the whole message.
  const struct {
    std::string body;
    std::optional<std::string> kind;
  } cases[] = {
      {R"({"t":"hello"})", "hello"},
      {R"( {"x":{"t":"no"},"t":"evt"} )", "evt"},
      {R"({"t":"a","t":"res"})", "res"},  // the last member wins, as when the object is built
      {R"({"t":"res","t":1})", std::nullopt},
      {R"({"t":{"t":"req"}})", std::nullopt},
      {R"({"t":7})", std::nullopt},
      {R"({"u":"req"})", std::nullopt},
      {R"(["t","req"])", std::nullopt},
      {R"("req")", std::nullopt},
      {"", std::nullopt},
      {"not json", std::nullopt},
      {R"({"t":"req"} trailing)", std::nullopt},
      {"{\"t\":\"req\",\"x\":\"\xff\"}", std::nullopt},      // invalid UTF-8
      {"{\"t\":\"req\",\"x\":\"\xc3\x28\"}", std::nullopt},  // invalid continuation byte
      {"{\"t\":\"caf\xc3\xa9\"}", "caf\xc3\xa9"},
  };
  for (const auto& c : cases) EXPECT_EQ(HostMessages::kind(c.body), c.kind) << c.body;
}

TEST(HostMessages, NestingBeyondTheCapHasNoKind) {
  auto nested = [](int depth) {
    // The outer object is one level, so depth - 1 arrays bring the total to depth: 512 is 1 + 511
    // and is still read.
    return R"({"t":"req","x":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
  };
  EXPECT_EQ(HostMessages::kind(nested(512)), "req");
  EXPECT_EQ(HostMessages::kind(nested(513)), std::nullopt);
  // Reading this must end with no kind, not by using up the stack.
  EXPECT_EQ(HostMessages::kind(std::string(100'000, '[')), std::nullopt);
}

// The answer carries the request's id back as the same number, whether negative or fractional.
// Without a numeric id, or when the body is not a request object, no answer is made.
TEST(HostMessages, TooLargeAnswerOnlyForNumericIds) {
  const std::string message = R"("message":"That request is larger than the browser accepts.")";
  EXPECT_EQ(HostMessages::tooLarge(R"({"t":"req","id":7,"body":"..."})"),
            R"({"error":{"code":"too_large",)" + message + R"(},"id":7,"ok":false,"t":"res"})");
  EXPECT_EQ(HostMessages::tooLarge(R"({"t":"req","id":2.5})"),
            R"({"error":{"code":"too_large",)" + message + R"(},"id":2.5,"ok":false,"t":"res"})");
  EXPECT_EQ(HostMessages::tooLarge(R"({"t":"req","id":-3})"),
            R"({"error":{"code":"too_large",)" + message + R"(},"id":-3,"ok":false,"t":"res"})");
  for (const char* body :
       {R"({"t":"req","id":true})", R"({"t":"req","id":"7"})", R"({"t":"req"})", R"({"t":"req","id":null})",
        R"({"t":"req","id":[7]})", R"({"t":"res","id":7})", R"([{"t":"req","id":7}])", "garbage"}) {
    EXPECT_EQ(HostMessages::tooLarge(body), std::nullopt) << body;
  }
}

TEST(HostMessages, HelloHasSortedKeysAndEscapedSlashes) {
  // The last field is not written into the hello; only the bundle id, pid and team are.
  const BrowserParent parent{"com.google.Chrome", "EQHXZ8M8AV", 4242, BrowserParent::Checked::bundle};
  const std::string body = BrowserHost::hello("chrome-extension://abc/", parent);
  EXPECT_EQ(body,
            R"({"origin":"chrome-extension:\/\/abc\/","parent":{"bundleId":"com.google.Chrome","pid":4242,)"
            R"("teamId":"EQHXZ8M8AV"},"t":"host","v":1})");
  const auto parsed = nlohmann::json::parse(body);
  // The escaped slashes are only a way of writing: a parser gives back the plain origin.
  EXPECT_EQ(parsed["origin"], "chrome-extension://abc/");
  EXPECT_EQ(HostMessages::kind(body), "host");
}

}  // namespace
}  // namespace vantle
