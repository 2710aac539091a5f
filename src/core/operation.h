// One row of the helper's operation table: an operation's name, the shape of its arguments, and
// the decoding that turns arguments of that shape into a call bound to the service that serves
// it. Each area declares its rows in its own table; the program joins them (RequestSchema).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/json.h"
#include "core/field.h"
#include "core/operation_call.h"

namespace vantle {

// Decodes arguments that passed the row's shape into the call that serves them, or throws
// HelperFailure for arguments the operation refuses (the request's refusal). Runs at admit time
// on the main thread, before the request's id is marked running; the call runs once.
using Decode = std::function<OperationCall(Json args)>;

// A request of the row's operation read straight from its raw line: its id and arguments that
// certainly pass the row's shape (the caller skips the envelope and shape checks, not the decode).
struct PreDecoded {
  std::string id;
  Json args;
};

// Tried on every raw line before it is parsed: the request when the line is certainly one of
// this operation that the whole parse would accept with these arguments, else nothing (the
// line is then decoded the whole way). Pure; must be cheap for the lines it passes by.
using PreDecode = std::optional<PreDecoded> (*)(std::string_view line);

// Tried on a long raw line in place of the plain parse: the parsed line when it is one this row
// reads faster, else nothing (the line is then parsed plainly). What it gives must decode to the
// same request, or the same refusal, as the plain parse. Pure.
using PreParse = std::optional<Json> (*)(std::string_view line);

// The shape of a row's arguments. A request uses only its own row's shape, so each is built the
// first time it is asked for (shapeOnce), not when the table is.
using ShapeOf = const Field& (*)();

template <class Build>
const Field& builtShape() {
  static const Field shape = Build{}();  // built once, on first use; thread-safe
  return shape;
}

// The shape a captureless lambda builds, `[] { return map(...); }`, built on first use.
template <class Build>
ShapeOf shapeOnce(Build) {
  static_assert(std::is_empty_v<Build> && std::is_default_constructible_v<Build>,
                "a shape is built by a captureless lambda");
  return &builtShape<Build>;
}

// The arguments of an operation that takes none.
inline const Field& noArguments() {
  static const Field none = Field::object({}, {});
  return none;
}

struct Operation {
  std::string_view name;
  ShapeOf shape;
  Decode decode;
  PreDecode preDecode = nullptr;
  PreParse preParse = nullptr;
};

// The row of an operation whose arguments are read once into a typed struct: `read(const Json&)`
// builds it (throwing HelperFailure for a refusal) and `run(Args, Emit)` serves it. `shape` is a
// captureless lambda building the arguments' shape.
template <class Shape, class Read, class Run>
Operation typedOperation(std::string_view name, Shape shape, Read read, Run run) {
  Decode decode = [read = std::move(read), run = std::move(run)](Json args) -> OperationCall {
    return [run, typed = read(args)](Emit emit) mutable { return run(std::move(typed), std::move(emit)); };
  };
  return Operation{name, shapeOnce(shape), std::move(decode)};
}

// The row of an operation whose service reads its checked arguments map itself:
// `run(Json, Emit)` serves it.
template <class Shape, class Run>
Operation jsonOperation(std::string_view name, Shape shape, Run run) {
  Decode decode = [run = std::move(run)](Json args) -> OperationCall {
    return [run, args = std::move(args)](Emit emit) mutable { return run(std::move(args), std::move(emit)); };
  };
  return Operation{name, shapeOnce(shape), std::move(decode)};
}

// The row of an operation that takes no arguments: `run(Emit)` serves it.
template <class Run>
Operation plainOperation(std::string_view name, Run run) {
  Decode decode = [run = std::move(run)](Json) -> OperationCall { return run; };
  return Operation{name, &noArguments, std::move(decode)};
}

}  // namespace vantle
