// Arbitrary argument maps for every operation: validation accepts or refuses with bad_input
// (through the input plan and the sign-in call too), never anything else.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/json.h"
#include "core/helper_failure.h"
#include "helper_table.h"

using namespace vantle;

namespace {

constexpr std::array<const char*, 55> kOperations = {
    "permissions.status",
    "permissions.request",
    "contacts.search",
    "contacts.byName",
    "contacts.byHandles",
    "contacts.byHandlesStop",
    "contacts.snapshot",
    "contacts.snapshotStop",
    "contacts.changes",
    "contacts.changesStop",
    "contacts.upsert",
    "contacts.restore",
    "calendar.list",
    "calendar.events",
    "calendar.create",
    "calendar.update",
    "calendar.delete",
    "calendar.restore",
    "input.idle",
    "input.run",
    "input.release",
    "pdf.text",
    "screen.displays",
    "ax.tree",
    "apps.list",
    "apps.front",
    "guide.windows",
    "guide.touchId",
    "guide.find",
    "ax.menus",
    "ax.controls",
    "ax.press",
    "ax.set",
    "ax.focus",
    "apps.openBackground",
    "chrome.turnOnVantle",
    "chrome.installVantle",
    "chrome.profiles",
    "chrome.stop",
    "apps.frontBack",
    "apps.presses",
    "browsers.front",
    "watch.start",
    "watch.stop",
    "watch.done",
    "signins.save",
    "signins.read",
    "signins.delete",
    "signins.deleteAll",
    "signins.places",
    "bridge.listen",
    "bridge.send",
    "bridge.close",
    "bridge.stop",
    "browsers.installed",
};

}  // namespace

// The first byte picks the operation; the rest is the argument map's JSON text. The helper's own
// table: every row's shape and decode.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string op = kOperations[data[0] % kOperations.size()];
  auto args = parseJson(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  if (!args) return 0;
  try {
    fuzz::helperTable().admit(op, *args);
    if (!args->is_object()) __builtin_trap();  // every operation's shape is a map
  } catch (const HelperFailure& f) {
    // Rows may say which argument is wrong, but always as bad_input.
    if (f.code() != "bad_input" || f.message().empty()) __builtin_trap();
  }
  return 0;
}
