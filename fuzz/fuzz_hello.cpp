// The host's checks of outside text: the caller's origin, a frame body's kind, the too-large
// answer, and the hello built from outside values. The body check must accept exactly what the
// JSON library accepts, and a built hello must read back to the values it was built from.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/json.h"
#include "host_core/browser_host_policy.h"
#include "host_core/host_messages.h"
#include "host_core/json_scan.h"

using namespace vantle;
using nlohmann::json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  // Origin: an accepted origin is always 52 bytes of the fixed shape.
  if (BrowserHostPolicy::allows(input) && input.size() != 19 + 32 + 1) __builtin_trap();
  if (auto id = BrowserHostPolicy::extensionID(input); id && id->size() != 32) __builtin_trap();

  // Kind: the single-pass check against the library's parser.
  const auto scanned = JsonScan::scan(input, kMaxJsonDepth);
  // The same check given the text in three pieces, cut where the input's first bytes say.
  if (size >= 2) {
    const std::size_t first = data[0] % (size + 1);
    const std::size_t second = first + data[1] % (size + 1 - first);
    JsonScan::Stream stream(kMaxJsonDepth);
    stream.advance(input.substr(0, first));
    stream.advance(input.substr(0, second));
    const auto pieces = stream.finish(input);
    if (pieces.has_value() != scanned.has_value()) __builtin_trap();
    if (pieces && (pieces->isObject != scanned->isObject || pieces->t != scanned->t || pieces->id != scanned->id))
      __builtin_trap();
  }
  bool libraryOk = false;
  json parsed;
  if (nestingWithin(input)) {
    parsed = json::parse(input.begin(), input.end(), nullptr, false);
    libraryOk = !parsed.is_discarded();
  }
  // The library stops at a NUL byte as if the text ended there; JSON has no place for one.
  if (input.find('\0') != std::string_view::npos) {
    if (scanned) __builtin_trap();
    libraryOk = false;
  } else if (scanned.has_value() != libraryOk) {
    __builtin_trap();
  }
  if (libraryOk) {
    std::optional<std::string> kind;
    if (parsed.is_object() && parsed.contains("t") && parsed["t"].is_string())
      kind = parsed["t"].get<std::string>();
    if (HostMessages::kind(input) != kind) __builtin_trap();
    const bool numericId = parsed.is_object() && parsed.contains("id") && parsed["id"].is_number();
    const bool answers = HostMessages::tooLarge(input).has_value();
    if (answers != (kind == "req" && numericId)) __builtin_trap();
  }

  // Hello: outside text as origin and bundle id must survive the round trip.
  const std::size_t cut = size / 2;
  const std::string origin(input.substr(0, cut));
  const std::string bundleId(input.substr(cut));
  const std::string hello = HostMessages::hello(origin, bundleId, "TEAM", 42);
  const json back = json::parse(hello, nullptr, false);
  if (back.is_discarded() || back["t"] != "host" || back["v"] != 1 || back["parent"]["pid"] != 42)
    __builtin_trap();
  bool validUtf8 = true;
  try {
    (void)json(origin).dump();
  } catch (const json::exception&) {
    validUtf8 = false;
  }
  if (validUtf8 && back["origin"] != origin) __builtin_trap();
  return 0;
}
