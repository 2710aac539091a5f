#include "core/request.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/dumped_form.h"
#include "core/helper_failure.h"
#include "core/relayed_args.h"

namespace vantle {
namespace {

// The arguments the last admitted request's row decoded.
Json decodedArgs;

Operation recording(std::string_view name, Field shape) {
  return Operation{name, std::move(shape), [](Json args) -> OperationCall {
                     decodedArgs = std::move(args);
                     return [](Emit) -> Awaitable<Json> { co_return Json::object(); };
                   }};
}

std::optional<PreDecoded> preDecodeSend(std::string_view line) {
  auto send = RelayedArgs::acceptSendLine(line);
  if (!send) return std::nullopt;
  return PreDecoded{std::move(send->id), std::move(send->args)};
}

std::optional<Json> preParseSend(std::string_view line) {
  if (line.size() < RelayedArgs::kWorthFrom) return std::nullopt;
  return RelayedArgs::parseSendLine(line);
}

// A table of "apps.list", "bridge.close" and "bridge.send" (which reads its own lines where it can).
const RequestSchema& table() {
  static const RequestSchema schema = [] {
    std::vector<Operation> rows;
    rows.push_back(recording("apps.list", Field::object({}, {})));
    Field frame = Field::object(
        {
            {"t", Field::oneOf({"req"})},
            {"id", Field::number(0, 9'007'199'254'740'991.0, true)},
            {"op", Field::string(64, 1)},
            {"args", Field::json(1'000'000)},
        },
        {"t", "id", "op", "args"});
    Operation send =
        recording("bridge.send", Field::object({{"conn", Field::string(16, 2)}, {"frame", frame}}, {"conn", "frame"}));
    send.preDecode = preDecodeSend;
    send.preParse = preParseSend;
    rows.push_back(std::move(send));
    rows.push_back(recording("bridge.close", Field::object({{"conn", Field::string(16, 2)}}, {"conn"})));
    return RequestSchema(std::move(rows));
  }();
  return schema;
}

// Decodes `line` or throws its refusal; `identity`, when given, receives the failure's address.
Request decode(std::string_view line, std::string* identity = nullptr) {
  std::string id;
  HelperFailure refusal("", "");
  decodedArgs = nullptr;
  auto request = Request::tryDecode(line, table(), id, refusal);
  if (identity) *identity = id;
  if (!request) throw refusal;
  return std::move(*request);
}

std::string repeat(const std::string& unit, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += unit;
  return s;
}

TEST(Request, DecodesAValidEnvelope) {
  auto request = decode(R"({"op":"apps.list","args":{},"id":"r1"})");
  EXPECT_EQ(request.id, "r1");
  EXPECT_EQ(request.op, "apps.list");
  EXPECT_EQ(decodedArgs, Json::object());
  // A carriage return before the line feed is JSON white space.
  EXPECT_EQ(decode("{\"id\":\"r2\",\"op\":\"apps.list\",\"args\":{}}\r").id, "r2");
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
      decode(c.line, &identity);
      ADD_FAILURE() << c.name << " decoded";
    } catch (const HelperFailure& f) {
      EXPECT_EQ(f, HelperFailure::badInput()) << c.name;
    }
    EXPECT_EQ(identity, c.identity) << c.name;
  }
}

TEST(Request, IdLengthIsCountedInBytes) {
  const auto line = [](const std::string& id) {
    return R"({"id":")" + id + R"(","op":"apps.list","args":{}})";
  };
  EXPECT_EQ(decode(line(std::string(128, 'a'))).id.size(), 128u);
  EXPECT_EQ(decode(line(repeat("\xe2\x82\xac", 42))).id.size(), 126u);
  EXPECT_THROW(decode(line(std::string(129, 'a'))), HelperFailure);
}

TEST(Request, LineOverTheCapHasNoIdentity) {
  std::string line = R"({"id":"a","op":"apps.list","args":{"pad":")" + std::string(1'048'576, 'p') + "\"}}";
  std::string identity = "unset";
  EXPECT_THROW(decode(line, &identity), HelperFailure);
  EXPECT_EQ(identity, "");
}

// The text a request's frame is written as, whichever way it was kept.
std::string frameText(const Json& frame) {
  return isRawJson(frame) ? std::string(rawJsonBytes(frame)) : dumpSplicing(frame);
}

// A "bridge.send" line whose frame can be relayed as text keeps it as text: the whole frame when
// the line is certainly accepted, else (in a long line) the frame's args when they are in dump()'s
// form. Whichever way a line is read, the request (or refusal) is the one the whole parse gives:
// the frame written is the whole parse's frame.dump().
TEST(Request, SendLinesGiveTheRequestTheWholeParseGives) {
  enum class Kept { nothing, args, frame };
  const std::string pad(RelayedArgs::kWorthFrom, 'p');
  const std::string padded = R"("s":")" + pad + R"(")";
  const auto line = [](const std::string& frameMembers, const std::string& tail = "",
                       const std::string& id = R"("r")", const std::string& conn = R"("c1")") {
    return R"({"id":)" + id + R"(,"op":"bridge.send","args":{"conn":)" + conn +
           R"(,"frame":{"t":"req","id":1,"op":"o",)" + frameMembers + "}}" + tail + "}";
  };
  const auto nested = [&](int arrays) {
    return R"("args":{"a":)" + std::string(arrays, '[') + std::string(arrays, ']') + "," + padded + "}";
  };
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
  const auto frameCase = [&](const std::string& members) {
    return R"({"id":"r","op":"bridge.send","args":{"conn":"c1","frame":{)" + members + "}}}";
  };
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
      ASSERT_GE(c.line.size(), RelayedArgs::kWorthFrom) << c.name;
    }
    const Json whole = Json::parse(c.line, nullptr, false);
    try {
      Request request = decode(c.line);
      ASSERT_TRUE(c.accepted) << c.name << " decoded";
      ASSERT_FALSE(whole.is_discarded()) << c.name;
      EXPECT_EQ(request.id, whole["id"]) << c.name;
      EXPECT_EQ(request.op, "bridge.send") << c.name;
      EXPECT_EQ(decodedArgs["conn"], whole["args"]["conn"]) << c.name;
      EXPECT_EQ(decodedArgs.size(), 2u) << c.name;
      const Json& frame = decodedArgs["frame"];
      EXPECT_EQ(frameText(frame), whole["args"]["frame"].dump()) << c.name;
      const Kept kept = isRawJson(frame)           ? Kept::frame
                        : isRawJson(frame["args"]) ? Kept::args
                                                   : Kept::nothing;
      EXPECT_EQ(kept, c.kept) << c.name;
    } catch (const HelperFailure& f) {
      EXPECT_FALSE(c.accepted) << c.name << " refused";
      EXPECT_EQ(f, HelperFailure::badInput()) << c.name;
    }
  }
}

}  // namespace
}  // namespace vantle
