// The request envelope: one input line decoded into an id, an op and the call that serves its
// arguments, which the operation's row has checked and decoded.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "core/helper_failure.h"
#include "core/operation_call.h"
#include "core/schema.h"

namespace vantle {

class Request {
 public:
  static constexpr std::size_t kMaxIdBytes = 128;
  static constexpr std::size_t kMaxOpBytes = 100;

  // Decodes one line against `schema`: the envelope, then the operation's shape and its decode.
  // A refused line gives nothing and sets `refusal`: HelperFailure::badInput() for a bad
  // envelope, or the row's own failure. Envelope faults and unknown operations (the common
  // refusals) throw nothing at all on the way. `identity` receives the id to address a failure
  // to: the "id" string of an object line when it has at most 128 bytes, else "". Any other
  // exception on the way (memory, a reader's own error) refuses the line with
  // HelperFailure::unfinished(); nothing is thrown.
  static std::optional<Request> tryDecode(std::string_view line, const RequestSchema& schema,
                                          std::string& identity, HelperFailure& refusal);

  std::string id;
  std::string_view op;  // the row's name, which outlives the request
  OperationCall call;

 private:
  static std::optional<Request> decodeLine(std::string_view line, const RequestSchema& schema,
                                           std::string& identity, HelperFailure& refusal);
  Request(std::string id, std::string_view op, OperationCall call)
      : id(std::move(id)), op(op), call(std::move(call)) {}
};

}  // namespace vantle
