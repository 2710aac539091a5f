#include "platform/tap_events.h"

#include <algorithm>
#include <map>
#include <string>

namespace vantle::platform {
namespace {

const std::map<std::string, uint32_t>& typeNumbers() {
  static const std::map<std::string, uint32_t> numbers = {
      {"leftMouseDown", 1},
      {"rightMouseDown", 3},
      {"keyDown", 10},
      {"otherMouseDown", 25},
      {"tapDisabledByTimeout", kTapDisabledByTimeoutType},
      {"tapDisabledByUserInput", kTapDisabledByUserInputType},
  };
  return numbers;
}

// UTF-16 units of UTF-8 text: one per code point, two for those beyond the basic plane.
int64_t utf16Length(const std::string& text) {
  int64_t units = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) units += (c >= 0xF0) ? 2 : 1;
  }
  return units;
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

TapEntry entryOf(const Json& entry) {
  TapEntry out;
  out.seq = static_cast<int64_t>(std::min<uint64_t>(whole(entry, "seq"), INT64_MAX));
  auto type = entry.find("type");
  if (type != entry.end() && type->is_string()) {
    auto number = typeNumbers().find(type->get<std::string>());
    if (number != typeNumbers().end()) out.type = number->second;
  }
  out.x = real(entry, "x");
  out.y = real(entry, "y");
  out.keyCode = static_cast<uint16_t>(std::min<uint64_t>(whole(entry, "keyCode"), UINT16_MAX));
  out.flags = whole(entry, "flags");
  auto text = entry.find("text");
  out.textLength = text != entry.end() && text->is_string() ? utf16Length(text->get<std::string>()) : 0;
  return out;
}

}  // namespace

void TapEventsFacet::onChange(const DesktopState& state) {
  const Json& doc = state.file("tap.json");
  auto next = std::make_shared<TapEvents>();
  auto refuse = doc.find("refuse");
  next->refuse = refuse != doc.end() && refuse->is_boolean() && refuse->get<bool>();
  auto events = doc.find("events");
  if (events != doc.end() && events->is_array()) {
    for (const Json& entry : *events) {
      if (!entry.is_object()) continue;
      next->entries.push_back(entryOf(entry));
      next->highestSeq = std::max(next->highestSeq, next->entries.back().seq);
    }
  }
  std::lock_guard lock(mutex_);
  events_ = std::move(next);
}

std::shared_ptr<const TapEvents> TapEventsFacet::current() {
  std::lock_guard lock(mutex_);
  return events_;
}

std::shared_ptr<const TapEvents> tapEvents(Desktop& desktop) {
  desktop.state();  // brings the facet up to date with the files
  return desktop.facet<TapEventsFacet>().current();
}

}  // namespace vantle::platform
