/*
 * Checks how a table of operations is built and how it admits a request. The arguments must first
 * fit the row's declared shape, then the row's own decode turns them into a call or refuses them.
 * Rows made by counted raise a counter on every decode, which shows whether a refusal came before
 * or after that step. Other tests cover tables that must not be built and the listing of rows with
 * their own line readers.
 */
#include "core/schema.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/helper_failure.h"

namespace vantle {
namespace {

// A row whose decode counts its calls and refuses a "n" of 7 with its own failure.
Operation counted(std::string_view name, int& decodes) {
  // The shape admits an optional whole number from 0 to 10, so 7 passes it and only the decode can
  // refuse it. A missing "n" is read as 0. The counter is held by reference and has to outlive the
  // schema.
  return typedOperation(
      name, [] { return Field::object({{"n", Field::number(0, 10, true)}}, {}); },
      [&decodes](const Json& args) {
        ++decodes;
        if (args.value("n", 0) == 7) throw HelperFailure("not_found", "refused by the row");
        return args.value("n", 0);
      },
      [](int n, Emit) -> Awaitable<Json> { co_return Json{{"n", n}}; });
}

HelperFailure refusalOf(const RequestSchema& schema, std::string_view op, const Json& args) {
  try {
    schema.admit(op, args);
  } catch (const HelperFailure& failure) {
    return failure;
  }
  // Reached only if nothing was thrown. The blank failure returned next also fails the caller's
  // comparison, so the output names the case as well.
  ADD_FAILURE() << "admitted";
  return HelperFailure("", "");
}

TEST(RequestSchema, ChecksTheShapeThenDecodesAndPassesTheRowsRefusalThrough) {
  int decodes = 0;
  std::vector<Operation> rows;
  rows.push_back(counted("b.op", decodes));
  rows.push_back(counted("a.op", decodes));
  const RequestSchema schema(std::move(rows));

  EXPECT_TRUE(static_cast<bool>(schema.admit("a.op", {{"n", 1}})));
  EXPECT_EQ(decodes, 1);
  EXPECT_EQ(refusalOf(schema, "a.op", {{"n", 11}}), HelperFailure::badInput());  // the shape refuses first
  EXPECT_EQ(refusalOf(schema, "a.op", {{"x", 1}}), HelperFailure::badInput());
  // Still 1: neither the value out of range nor the unknown key reached the row's decode.
  EXPECT_EQ(decodes, 1);
  EXPECT_EQ(refusalOf(schema, "a.op", {{"n", 7}}), HelperFailure("not_found", "refused by the row"));
  EXPECT_EQ(refusalOf(schema, "c.op", Json::object()), HelperFailure::badInput());
  // Names are compared exactly, so another case is an unknown operation, refused like bad input.
  EXPECT_EQ(refusalOf(schema, "A.op", Json::object()), HelperFailure::badInput());
  // The rows went in as b, a and come out sorted by name.
  EXPECT_EQ(schema.operations(), (std::vector<std::string_view>{"a.op", "b.op"}));
  EXPECT_EQ(schema.find("b.op")->name, "b.op");
  // A prefix of a name is no match, and a missing name gives a null pointer that callers have to
  // check.
  EXPECT_EQ(schema.find("b"), nullptr);
}

TEST(RequestSchema, RefusesANameDeclaredTwiceOrARowWithoutDecodeOrShape) {
  int decodes = 0;
  std::vector<Operation> twice;
  twice.push_back(counted("a.op", decodes));
  twice.push_back(counted("a.op", decodes));
  // Mistakes in the table are reported when it is built, before any request can meet an ambiguous
  // or incomplete row.
  EXPECT_THROW(RequestSchema{std::move(twice)}, std::invalid_argument);
  std::vector<Operation> bare;
  bare.push_back(Operation{"a.op", &noArguments, nullptr});
  EXPECT_THROW(RequestSchema{std::move(bare)}, std::invalid_argument);
  std::vector<Operation> shapeless;
  shapeless.push_back(Operation{"a.op", nullptr, [](Json) -> OperationCall { return nullptr; }});
  EXPECT_THROW(RequestSchema{std::move(shapeless)}, std::invalid_argument);
}

TEST(RequestSchema, ListsTheRowsThatReadTheirOwnLines) {
  int decodes = 0;
  Operation fast = counted("f.op", decodes);
  // Having the hook set is what puts a row on the list; its result plays no part here, since no
  // line is read.
  fast.preDecode = [](std::string_view) -> std::optional<PreDecoded> { return std::nullopt; };
  std::vector<Operation> rows;
  rows.push_back(counted("a.op", decodes));
  rows.push_back(std::move(fast));
  const RequestSchema schema(std::move(rows));
  ASSERT_EQ(schema.preDecoders().size(), 1u);
  EXPECT_EQ(schema.preDecoders()[0]->name, "f.op");
  // The two kinds of hook are listed apart, so a row with only preDecode must not appear here.
  EXPECT_TRUE(schema.preParsers().empty());
}

}  // namespace
}  // namespace vantle
