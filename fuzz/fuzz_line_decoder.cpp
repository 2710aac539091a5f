// Arbitrary bytes through the line framer, the envelope decoder and the wire writer: none may
// crash, and every failure answer must be one well-formed line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/helper_failure.h"
#include "core/line_framer.h"
#include "core/request.h"
#include "core/wire.h"
#include "helper_table.h"

using namespace vantle;

namespace {

// The id a failure goes to, worked out apart from the decoder: the "id" string of an object line
// when it has at most 128 bytes, else "".
std::string addressOf(std::string_view line) {
  if (line.size() > LineFramer::kMaxLine) return {};
  auto parsed = parseJson(line);
  if (!parsed || !parsed->is_object()) return {};
  auto it = parsed->find("id");
  if (it == parsed->end() || !it->is_string()) return {};
  const auto& id = it->get_ref<const std::string&>();
  return id.size() <= Request::kMaxIdBytes ? id : std::string();
}

}  // namespace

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
    HelperFailure refusal("", "");
    if (auto request = Request::tryDecode(line, fuzz::helperTable(), identity, refusal)) {
      const std::string out = Wire::encode(Json{{"id", request->id}, {"ok", true}, {"result", request->op}});
      if (out.find('\n') != out.size() - 1) __builtin_trap();
    } else {
      const std::string out = Wire::encode(Wire::failure(identity, refusal));
      if (out.find('\n') != out.size() - 1) __builtin_trap();
      if (identity != addressOf(line)) __builtin_trap();
    }
  }
  return 0;
}
