// Arbitrary bytes through the line framer, the envelope decoder and the wire writer: none may
// crash, and every failure answer must be one well-formed line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/helper_failure.h"
#include "core/line_framer.h"
#include "core/request.h"
#include "core/schema.h"
#include "core/wire.h"
#include "mac_helper/argument_stages.h"

using namespace vantle;

// The helper's own schema: the table and its argument stages.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  RequestSchema::setStages(helperArgumentStages());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  LineFramer framer;
  // Feed in two chunks split at a data-dependent point, so chunk boundaries are exercised too.
  const std::size_t cut = size ? data[0] % (size + 1) : 0;
  auto lines = framer.append(input.substr(0, cut));
  for (auto& line : framer.append(input.substr(cut))) lines.push_back(std::move(line));

  for (const auto& line : lines) {
    if (line.find('\n') != std::string::npos) __builtin_trap();
    std::string identity;
    try {
      auto request = Request::decode(line, &identity);
      const std::string out = Wire::encode(Json{{"id", request.id}, {"ok", true}, {"result", request.args}});
      if (out.find('\n') != out.size() - 1) __builtin_trap();
    } catch (const HelperFailure& failure) {
      const std::string out = Wire::encode(Wire::failure(identity, std::current_exception()));
      if (out.find('\n') != out.size() - 1) __builtin_trap();
      if (identity != Request::identity(line)) __builtin_trap();
    }
  }
  return 0;
}
