/*
 * Checks that a "bridge.send" line decodes to the same request, or the same refusal, whichever way
 * its frame is read and kept. A table of lines goes through decode(), which runs the rows of
 * bridgeOperations over a fake bridge and leaves what it was sent in the shared `bridge`. The test
 * compares that with a plain Json::parse of the same line: the id, the conn and the frame's text.
 * It also checks how much stayed raw text, so a line that needlessly takes the slower way fails
 * even when its request is right.
 */
#include <gtest/gtest.h>

#include <vector>

#include "base/dumped_form.h"
#include "bridge/bridge_operations.h"
#include "bridge/relayed_args.h"
#include "core/helper_failure.h"
#include "core/request.h"
#include "core/schema.h"

namespace vantle {
namespace {

// Keeps what the "bridge.send" row hands the bridge.
struct SentBridge final : BridgeService {
  std::optional<BridgeSend> sent;
  Awaitable<Json> listen(Emit) override { return answered(); }
  // A plain function and not a coroutine, so the assignment runs during the call itself. decode()
  // drops the returned awaitable without awaiting it and still finds `sent` filled.
  Awaitable<Json> send(BridgeSend send) override {
    sent = std::move(send);
    return answered();
  }
  Awaitable<Json> close(std::string) override { return answered(); }
  Awaitable<Json> stop() override { return answered(); }
  Awaitable<Json> installed() override { return answered(); }
  void inputClosed() override {}
  static Awaitable<Json> answered() { co_return Json::object(); }
};

SentBridge bridge;

// Built once, on first use, over the one shared bridge, so the lines are decoded by the same rows
// and their result is found in `bridge.sent`.
const RequestSchema& table() {
  static const RequestSchema schema(bridgeOperations(bridge));
  return schema;
}

// Decodes `line` through the bridge's rows and hands its call to the bridge (which keeps what it
// is sent); the request's id, or throws its refusal.
std::string decode(std::string_view line) {
  std::string identity;
  HelperFailure refusal("", "");
  // Cleared first, so a line that is refused, or whose call does not reach send(), cannot pass off
  // an earlier case's send as its own.
  bridge.sent.reset();
  auto request = Request::tryDecode(line, table(), identity, refusal);
  // tryDecode gives an empty request for a refused line and puts the reason in `refusal`; throwing
  // it lets the test compare refusals in one catch.
  if (!request) throw refusal;
  EXPECT_EQ(request->op, "bridge.send");
  auto unstarted = request->call([](Json) {});  // the bridge keeps the send when it is called
  return request->id;
}

// The text a request's frame is written as, whichever way it was kept.
std::string frameText(const Json& frame) {
  // A frame that is raw as a whole gives its bytes directly. Otherwise it is a parsed object whose
  // args may still be raw text, which is why dumpSplicing writes it.
  return isRawJson(frame) ? std::string(rawJsonBytes(frame)) : dumpSplicing(frame);
}

// A "bridge.send" line whose frame can be relayed as text keeps it as text: the whole frame when
// the line is certainly accepted, else (in a long line) the frame's args when they are in dump()'s
// form. Whichever way a line is read, the request (or refusal) is the one the whole parse gives:
// the frame written is the whole parse's frame.dump().
TEST(SendLines, GiveTheRequestTheWholeParseGives) {
  enum class Kept { nothing, args, frame };
  // A string of this length alone brings a line past kWorthFrom, the length from which the args
  // are worth keeping by themselves.
  const std::string pad(RelayedArgs::kWorthFrom, 'p');
  const std::string padded = R"("s":")" + pad + R"(")";
  // `frameMembers` follow t, id and op inside the frame. `tail` follows the line's args, where it
  // can repeat a key of the line or break its syntax: with ,"id":"r2" the line ends in
  // }},"id":"r2"}.
  const auto line = [](const std::string& frameMembers, const std::string& tail = "",
                       const std::string& id = R"("r")", const std::string& conn = R"("c1")") {
    return R"({"id":)" + id + R"(,"op":"bridge.send","args":{"conn":)" + conn +
           R"(,"frame":{"t":"req","id":1,"op":"o",)" + frameMembers + "}}" + tail + "}";
  };
  const auto nested = [&](int arrays) {
    return R"("args":{"a":)" + std::string(arrays, '[') + std::string(arrays, ']') + "," + padded + "}";
  };
  // Around the string stand {"s":" with 6 bytes and "} with 2, hence bytes - 8 letters. The key
  // "args": is not counted.
  const auto sized = [](std::size_t bytes) {  // args of `bytes` bytes in dump()'s form
    return R"("args":{"s":")" + std::string(bytes - 8, 'x') + R"("})";
  };
  const std::string argsInForm = R"("args":{"n":[1,-2],)" + padded + "}";
  struct Case {
    const char* name;
    std::string line;
    bool accepted;
    Kept kept;
  };
  // Limits come in pairs, one case on each side: 1,000,000 and 1,000,001 bytes of args, 512 and
  // 513 levels, ids of 128 and 129 bytes. Where a key is repeated the last value counts, as in the
  // whole parse, so "the line's args twice" must give the conn c2 and a frame with id 2.
  std::vector<Case> cases = {
      {"in form", line(argsInForm), true, Kept::frame},
      {"short", line(R"("args":{"a":1})"), true, Kept::frame},
      {"members sorted, white space between",
       R"( { "op" : "bridge.send" , "args" : { "frame" : { "args" : {"a":1} , "id" : 0 , "op" : "o" , "t" : "req" } , "conn" : "c1" } , "id" : "r" } )",
       true, Kept::frame},
      {"white space in the args", line(R"("args":{ )" + padded + "}"), true, Kept::nothing},
      {"escaped quotes and backslashes", line(R"("args":{"q":"x\"y\\\"",)" + padded + "}"), true,
       Kept::frame},
      {"a float", line(R"("args":{"f":1.0,)" + padded + "}"), true, Kept::nothing},
      {"a \\u escape", line(R"("args":{"e":"\u0041",)" + padded + "}"), true, Kept::nothing},
      {"args twice, the last kept", line(R"("args":{)" + padded + R"(},"args":{"n":1})"), true, Kept::args},
      {"args again under an escaped key", line(R"("args":{)" + padded + R"(},"\u0061rgs":{"n":2})"), true,
       Kept::nothing},
      {"the line's args twice",
       line(R"("args":{)" + padded + "}",
            R"(,"args":{"conn":"c2","frame":{"t":"req","id":2,"op":"o","args":{}}})"),
       true, Kept::args},
      {"the line's id twice, the last kept", line(argsInForm, R"(,"id":"r2")"), true, Kept::args},
      {"another op",
       R"({"id":"r","op":"bridge.close","args":{"conn":"c1","frame":{"t":"req","id":1,"op":"o","args":{)" +
           padded + "}}}}",
       false, Kept::nothing},
      {"args of 1,000,000 bytes", line(sized(1'000'000)), true, Kept::frame},
      {"args of 1,000,001 bytes", line(sized(1'000'001)), false, Kept::nothing},
      {"args not an object", line(R"("args":[")" + pad + R"("])"), false, Kept::nothing},
      {"invalid after the args", line(R"("args":{)" + padded + "}", ",}"), false, Kept::nothing},
      {"invalid after the line", line(argsInForm) + "x", false, Kept::nothing},
      {"512 deep", line(nested(508)), true, Kept::frame},
      {"513 deep", line(nested(509)), false, Kept::nothing},
      {"a non-ASCII id", line(argsInForm, "", "\"r\xc3\xa9\""), true, Kept::args},
      {"an escaped id", line(argsInForm, "", R"("r\"")"), true, Kept::args},
      {"an id of 128 bytes", line(argsInForm, "", '"' + std::string(128, 'i') + '"'), true, Kept::frame},
      {"an id of 129 bytes", line(argsInForm, "", '"' + std::string(129, 'i') + '"'), false, Kept::nothing},
      {"an empty id", line(argsInForm, "", R"("")"), false, Kept::nothing},
      {"a conn of 1 byte", line(argsInForm, "", R"("r")", R"("c")"), false, Kept::nothing},
      {"a conn of 17 bytes", line(argsInForm, "", R"("r")", '"' + std::string(17, 'c') + '"'), false,
       Kept::nothing},
      {"a number as conn", line(argsInForm, "", R"("r")", "12"), false, Kept::nothing},
  };
  // The case supplies the whole frame here, so that t, id and op can be wrong, missing or repeated
  // as well.
  const auto frameCase = [&](const std::string& members) {
    return R"({"id":"r","op":"bridge.send","args":{"conn":"c1","frame":{)" + members + "}}}";
  };
  // An accepted frame is not always kept as text: "o\/p" parses to o/p, which dump() writes
  // without the backslash, so the line's own spelling would not match.
  const std::vector<Case> frames = {
      {"frame id 2^53 - 1", frameCase(R"("args":{},"id":9007199254740991,"op":"o","t":"req")"), true,
       Kept::frame},
      {"frame id 2^53", frameCase(R"("args":{},"id":9007199254740992,"op":"o","t":"req")"), false,
       Kept::nothing},
      {"frame id 0", frameCase(R"("args":{},"id":0,"op":"o","t":"req")"), true, Kept::frame},
      {"frame id -1", frameCase(R"("args":{},"id":-1,"op":"o","t":"req")"), false, Kept::nothing},
      {"frame id 1.0", frameCase(R"("args":{},"id":1.0,"op":"o","t":"req")"), true, Kept::nothing},
      {"frame id 1e2", frameCase(R"("args":{},"id":1e2,"op":"o","t":"req")"), true, Kept::nothing},
      {"frame id 01", frameCase(R"("args":{},"id":01,"op":"o","t":"req")"), false, Kept::nothing},
      {"frame id a string", frameCase(R"("args":{},"id":"1","op":"o","t":"req")"), false, Kept::nothing},
      {"frame op of 64", frameCase(R"("args":{},"id":1,"op":")" + std::string(64, 'o') + R"(","t":"req")"),
       true, Kept::frame},
      {"frame op of 65", frameCase(R"("args":{},"id":1,"op":")" + std::string(65, 'o') + R"(","t":"req")"),
       false, Kept::nothing},
      {"frame op empty", frameCase(R"("args":{},"id":1,"op":"","t":"req")"), false, Kept::nothing},
      {"frame op escaped", frameCase(R"("args":{},"id":1,"op":"o\/p","t":"req")"), true, Kept::nothing},
      {"frame t another kind", frameCase(R"("args":{},"id":1,"op":"o","t":"res")"), false, Kept::nothing},
      {"frame without t", frameCase(R"("args":{},"id":1,"op":"o")"), false, Kept::nothing},
      {"frame with another member", frameCase(R"("args":{},"id":1,"op":"o","t":"req","x":1)"), false,
       Kept::nothing},
      {"frame t twice", frameCase(R"("args":{},"id":1,"op":"o","t":"res","t":"req")"), true, Kept::nothing},
  };
  cases.insert(cases.end(), frames.begin(), frames.end());
  for (const auto& c : cases) {
    if (c.kept == Kept::args) {
      // Args by themselves are kept just in long lines, so a shorter case that expects them is a
      // mistake in the table and stops the test by name.
      ASSERT_GE(c.line.size(), RelayedArgs::kWorthFrom) << c.name;
    }
    // Parsed without exceptions: a malformed line gives a discarded value, which is looked at only
    // after decode() has accepted the line.
    const Json whole = Json::parse(c.line, nullptr, false);
    try {
      const std::string id = decode(c.line);
      ASSERT_TRUE(c.accepted) << c.name << " decoded";
      ASSERT_FALSE(whole.is_discarded()) << c.name;
      EXPECT_EQ(id, whole["id"]) << c.name;
      ASSERT_TRUE(bridge.sent) << c.name;
      EXPECT_EQ(bridge.sent->conn, whole["args"]["conn"]) << c.name;
      const Json& frame = bridge.sent->frame;
      EXPECT_EQ(frameText(frame), whole["args"]["frame"].dump()) << c.name;
      // The whole frame is asked about first, because a raw frame is text and has no "args" member
      // to look up.
      const Kept kept = isRawJson(frame)           ? Kept::frame
                        : isRawJson(frame["args"]) ? Kept::args
                                                   : Kept::nothing;
      EXPECT_EQ(kept, c.kept) << c.name;
    } catch (const HelperFailure& f) {
      EXPECT_FALSE(c.accepted) << c.name << " refused";
      // Broken JSON and valid JSON that breaks a limit must give the same refusal.
      EXPECT_EQ(f, HelperFailure::badInput()) << c.name;
    }
  }
}

}  // namespace
}  // namespace vantle
