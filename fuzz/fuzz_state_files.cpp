// Bytes as one state file of the simulated desktop (the first byte picks which) or as the
// user-defaults file: reading never crashes, throws or trips a sanitizer, and what is read keeps
// the documented ranges (only simulated pids, a front app among them).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "platform/defaults_file.h"
#include "platform/desktop_state.h"

using namespace vantle;
using namespace vantle::platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static const char* const kFiles[] = {"apps.json", "grants.json", "displays.json", "defaults"};
  const std::string name = kFiles[data[0] % 4];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (name == "defaults") {
    if (!parseDefaults(text).is_object()) std::abort();
    return 0;
  }
  auto doc = parseJson(text);
  if (!doc) return 0;
  const DesktopState state = parseDesktop({{name, *doc}});
  for (const auto& app : state.running) {
    if (app.pid < kFirstSimulatedPid) std::abort();
  }
  if (state.front && *state.front < kFirstSimulatedPid) std::abort();
  return 0;
}
