#include "core/schema.h"

#include <array>
#include <string_view>

#include "core/helper_failure.h"

namespace vantle::RequestSchema {
namespace {

constexpr std::array<std::string_view, 55> kOperations = {
    "permissions.status", "permissions.request", "contacts.search", "contacts.byName",
    "contacts.byHandles", "contacts.byHandlesStop", "contacts.snapshot", "contacts.snapshotStop",
    "contacts.changes", "contacts.changesStop", "contacts.upsert", "contacts.restore",
    "calendar.list", "calendar.events", "calendar.create", "calendar.update",
    "calendar.delete", "calendar.restore", "input.idle", "input.run",
    "input.release", "pdf.text", "screen.displays", "ax.tree",
    "apps.list", "apps.front", "guide.windows", "guide.touchId",
    "guide.find", "ax.menus", "ax.controls", "ax.press",
    "ax.set", "ax.focus", "apps.openBackground", "chrome.turnOnVantle",
    "chrome.installVantle", "chrome.profiles", "chrome.stop", "apps.frontBack",
    "apps.presses", "browsers.front", "watch.start", "watch.stop",
    "watch.done", "signins.save", "signins.read", "signins.delete",
    "signins.deleteAll", "signins.places", "bridge.listen", "bridge.send",
    "bridge.close", "bridge.stop", "browsers.installed",
};

}  // namespace

bool knows(const std::string& op) {
  for (auto name : kOperations) {
    if (name == op) return true;
  }
  return false;
}

// Interim: only the operation name is checked until the argument shapes are in.
void validate(const std::string& op, const Json& args) {
  if (!knows(op) || !args.is_object()) throw HelperFailure::badInput();
}

}  // namespace vantle::RequestSchema
