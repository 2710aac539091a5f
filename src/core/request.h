// The request envelope: one input line decoded and validated into an id, an op and its args.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "core/helper_failure.h"

namespace vantle {

class Request {
 public:
  static constexpr std::size_t kMaxIdBytes = 128;
  static constexpr std::size_t kMaxOpBytes = 100;

  // Decodes one line and validates its arguments against the operation's schema. A refused line
  // gives nothing and sets `refusal`: HelperFailure::badInput() for a bad envelope, or the
  // schema's own failure. Envelope faults and unknown operations (the common refusals) throw
  // nothing at all on the way. `identity` receives the id to address a failure to: the "id"
  // string of an object line when it has at most 128 bytes, else "".
  static std::optional<Request> tryDecode(std::string_view line, std::string& identity,
                                          HelperFailure& refusal);

  std::string id;
  std::string op;
  Json args;

 private:
  Request(std::string id, std::string op, Json args)
      : id(std::move(id)), op(std::move(op)), args(std::move(args)) {}
};

}  // namespace vantle
