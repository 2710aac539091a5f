/*
 * Decodes single request lines against a small table of operations and checks what is accepted,
 * what is refused, and which id a refusal is addressed to. The decode helper turns the decoder's
 * optional result into a return value or an exception and hands out the id in both cases. The rows
 * put the arguments they receive into one shared variable, which the helper resets before each
 * call. An id is reported once it has been read as valid, even if the rest of the envelope is bad.
 */
#include "core/request.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/helper_failure.h"

namespace vantle {
namespace {

// The arguments the last admitted request's row decoded.
Json decodedArgs;

template <class Shape>
Operation recording(std::string_view name, Shape shape) {
  // The row's decode runs while the line is being decoded and only stores the arguments. The call
  // it returns answers with an empty object and is not started by these tests.
  return Operation{name, shapeOnce(shape), [](Json args) -> OperationCall {
                     decodedArgs = std::move(args);
                     return [](Emit) -> Awaitable<Json> { co_return Json::object(); };
                   }};
}

// A table of "apps.list", "bridge.close" and "bridge.send".
const RequestSchema& table() {
  // Built on the first call and shared by all tests, which is possible because they only read it.
  static const RequestSchema schema = [] {
    std::vector<Operation> rows;
    rows.push_back(recording("apps.list", [] { return Field::object({}, {}); }));
    rows.push_back(recording("bridge.send", [] {
      Field frame = Field::object(
          {
              {"t", Field::oneOf({"req"})},
              {"id", Field::number(0, 9'007'199'254'740'991.0, true)},
              {"op", Field::string(64, 1)},
              {"args", Field::json(1'000'000)},
          },
          {"t", "id", "op", "args"});
      return Field::object({{"conn", Field::string(16, 2)}, {"frame", frame}}, {"conn", "frame"});
    }));
    rows.push_back(
        recording("bridge.close", [] { return Field::object({{"conn", Field::string(16, 2)}}, {"conn"}); }));
    return RequestSchema(std::move(rows));
  }();
  return schema;
}

// Decodes `line` or throws its refusal; `identity`, when given, receives the failure's address.
Request decode(std::string_view line, std::string* identity = nullptr) {
  std::string id;
  HelperFailure refusal("", "");
  // Cleared so that arguments left from an earlier line cannot pass for those of this one.
  decodedArgs = nullptr;
  auto request = Request::tryDecode(line, table(), id, refusal);
  // Copied before the throw, because the caller needs the id most when the line is refused.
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
  // The keys come in another order than usual, since their order must not matter.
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
  // The expected identity depends on what is wrong. A fault beside a valid id keeps "a", while a
  // line that is not valid JSON as a whole gives none, even if its id comes first. The 43
  // three-byte characters make 129 bytes, one over the limit, so that id is not reported either.
  // The explicit 42 is 37 bytes of object, the NUL and "junk"; without it the string would end at
  // the NUL and be valid.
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
    // A value no line contains, so an expected empty identity shows that the decoder really wrote
    // it.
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
  // 42 characters of three bytes are 126 bytes, the longest such id that fits in 128; the 43rd
  // would make 129.
  EXPECT_EQ(decode(line(repeat("\xe2\x82\xac", 42))).id.size(), 126u);
  EXPECT_THROW(decode(line(std::string(129, 'a'))), HelperFailure);
}

TEST(Request, LineOverTheCapHasNoIdentity) {
  // The padding alone is 1,048,576 bytes and the text around it adds 45. The id is valid and
  // stands first, yet it is not reported, so a line this long must be refused before its id is
  // taken.
  std::string line = R"({"id":"a","op":"apps.list","args":{"pad":")" + std::string(1'048'576, 'p') + "\"}}";
  std::string identity = "unset";
  EXPECT_THROW(decode(line, &identity), HelperFailure);
  EXPECT_EQ(identity, "");
}

}  // namespace
}  // namespace vantle
