#include "input/recorded_events.h"

#include <array>
#include <utility>

#include "input/keyboard.h"

namespace vantle {
namespace {

constexpr std::array<std::pair<uint64_t, const char*>, 4> kModifierNames{{
    {Keyboard::kCommand, "cmd"},
    {Keyboard::kControl, "ctrl"},
    {Keyboard::kAlternate, "alt"},
    {Keyboard::kShift, "shift"},
}};

constexpr std::array<std::pair<uint16_t, const char*>, 13> kNamedKeys{{
    {36, "return"},
    {48, "tab"},
    {51, "backspace"},
    {53, "escape"},
    {115, "home"},
    {116, "pageup"},
    {117, "delete"},
    {119, "end"},
    {121, "pagedown"},
    {123, "left"},
    {124, "right"},
    {125, "down"},
    {126, "up"},
}};

// Command, control or option; shift alone does not make a combination.
constexpr uint64_t kComboFlags = Keyboard::kCommand | Keyboard::kControl | Keyboard::kAlternate;

const char* namedKey(uint16_t code) {
  for (const auto& [c, name] : kNamedKeys) {
    if (c == code) return name;
  }
  return nullptr;
}

}  // namespace

std::string watchKeyName(uint16_t code) {
  if (const char* name = namedKey(code)) return name;
  // The table is ordered by name, so the first match is the least.
  for (const auto& [name, c] : Keyboard::keys()) {
    if (c == code) return name;
  }
  return "key_" + std::to_string(code);
}

std::optional<Json> watchKeyEvent(uint16_t code, uint64_t flags, int64_t count) {
  if ((flags & kComboFlags) != 0 || namedKey(code) != nullptr) {
    Json keys = Json::array();
    for (const auto& [mask, name] : kModifierNames) {
      if ((flags & mask) != 0) keys.push_back(name);
    }
    keys.push_back(watchKeyName(code));
    return Json{{"kind", "key_combo"}, {"keys", std::move(keys)}};
  }
  if (count < 1) return std::nullopt;
  return Json{{"kind", "typed"}, {"count", count}};
}

Json watchClickElement(const std::string& window,
                       const std::function<std::string(const std::string&)>& read) {
  Json element = Json::object();
  element["role"] = read("AXRole");
  element["subrole"] = read("AXSubrole");
  element["title"] = read("AXTitle");
  element["window"] = window;
  return element;
}

}  // namespace vantle
