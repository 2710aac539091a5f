#include "platform/event_tap.h"

#include <algorithm>
#include <cstdint>
#include <map>

#include "platform/desktop.h"
#include "platform/privacy.h"

namespace vantle::platform {
namespace {

constexpr uint32_t kKeyDown = 10;

const std::map<std::string, uint32_t>& typeNumbers() {
  static const std::map<std::string, uint32_t> numbers = {
      {"leftMouseDown", 1},
      {"rightMouseDown", 3},
      {"keyDown", kKeyDown},
      {"otherMouseDown", 25},
      {"tapDisabledByTimeout", kTapDisabledByTimeoutType},
      {"tapDisabledByUserInput", kTapDisabledByUserInputType},
  };
  return numbers;
}

const Json& tapFile(const DesktopState& state) {
  static const Json empty = Json::object();
  auto it = state.files.find("tap.json");
  return it != state.files.end() && it->second.is_object() ? it->second : empty;
}

// UTF-16 units of UTF-8 text: one per code point, two for those beyond the basic plane.
int64_t utf16Length(const std::string& text) {
  int64_t units = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) units += (c >= 0xF0) ? 2 : 1;
  }
  return units;
}

bool secureInput(const DesktopState& state) {
  auto it = state.files.find("input.json");
  if (it == state.files.end() || !it->second.is_object()) return false;
  const Json& on = it->second.value("secureInput", Json(false));
  return on.is_boolean() && on.get<bool>();
}

double real(const Json& entry, const char* key) {
  auto it = entry.find(key);
  return it != entry.end() && it->is_number() ? it->get<double>() : 0;
}

// A whole number of the entry; 0 when missing, not whole or negative.
uint64_t whole(const Json& entry, const char* key) {
  auto it = entry.find(key);
  if (it == entry.end()) return 0;
  if (it->is_number_unsigned()) return it->get<uint64_t>();
  if (it->is_number_integer() && it->get<int64_t>() > 0) return static_cast<uint64_t>(it->get<int64_t>());
  return 0;
}

int64_t highestSeq(const DesktopState& state) {
  int64_t seq = 0;
  const Json& events = tapFile(state).value("events", Json::array());
  if (!events.is_array()) return 0;
  for (const Json& e : events) {
    if (e.is_object())
      seq = std::max(seq, static_cast<int64_t>(std::min<uint64_t>(whole(e, "seq"), INT64_MAX)));
  }
  return seq;
}

}  // namespace

EventTap::EventTap(Desktop& desktop, uint64_t mask, Callback callback)
    : mask_(mask), callback_(std::move(callback)) {
  seen_ = highestSeq(*desktop.state());
  subscription_ = desktop.subscribe([this](const std::set<std::string>& files, const auto& state) {
    if (files.count("tap.json")) changed(*state);
  });
}

std::unique_ptr<EventTap> EventTap::create(Desktop& desktop, uint64_t mask, Callback callback) {
  if (inputMonitoringAccess(desktop) != 0) return nullptr;
  const Json& refuse = tapFile(*desktop.state()).value("refuse", Json(false));
  if (refuse.is_boolean() && refuse.get<bool>()) return nullptr;
  return std::make_unique<EventTap>(desktop, mask, std::move(callback));
}

void EventTap::enable(bool on) {
  std::lock_guard lock(mutex_);
  enabled_ = on && valid_;
}

bool EventTap::enabled() {
  std::lock_guard lock(mutex_);
  return enabled_;
}

void EventTap::invalidate() {
  {
    std::lock_guard lock(mutex_);
    valid_ = false;
    enabled_ = false;
  }
  subscription_.reset();
}

void EventTap::changed(const DesktopState& state) {
  const Json& file = tapFile(state);
  auto found = file.find("events");
  if (found == file.end() || !found->is_array()) return;
  const Json& events = *found;
  const bool secure = secureInput(state);
  for (const Json& entry : events) {
    if (!entry.is_object()) continue;
    const int64_t seq = static_cast<int64_t>(std::min<uint64_t>(whole(entry, "seq"), INT64_MAX));
    const std::string name =
        entry.value("type", Json("")).is_string() ? entry["type"].get<std::string>() : "";
    auto type = typeNumbers().find(name);
    {
      std::lock_guard lock(mutex_);
      if (seq <= seen_) continue;
      seen_ = seq;
      if (type == typeNumbers().end()) continue;
      const bool notice = type->second >= kTapDisabledByTimeoutType;
      if (!valid_ || (!enabled_ && !notice)) continue;  // lost while disabled
      if (!notice && (mask_ & (1ull << type->second)) == 0) continue;
      if (notice) enabled_ = false;
    }
    if (type->second == kKeyDown && secure) continue;
    TappedEvent event;
    event.type = type->second;
    event.x = real(entry, "x");
    event.y = real(entry, "y");
    event.keyCode = static_cast<uint16_t>(std::min<uint64_t>(whole(entry, "keyCode"), UINT16_MAX));
    event.flags = whole(entry, "flags");
    const Json& text = entry.value("text", Json(""));
    event.textLength = text.is_string() ? utf16Length(text.get<std::string>()) : 0;
    callback_(event);
  }
}

}  // namespace vantle::platform
