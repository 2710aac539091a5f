#include "platform/tap_events.h"

#include <algorithm>
#include <map>
#include <string>

#include "platform/lenient_json.h"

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

double real(const Json& value) {
  return value.is_number() ? value.get<double>() : 0;
}

// A whole number; 0 when not whole or negative.
uint64_t whole(const Json& value) {
  if (value.is_number_unsigned()) return value.get<uint64_t>();
  if (value.is_number_integer() && value.get<int64_t>() > 0) return static_cast<uint64_t>(value.get<int64_t>());
  return 0;
}

uint32_t typeNumber(const Json& value) {
  if (!value.is_string()) return 0;
  auto number = typeNumbers().find(value.get_ref<const std::string&>());
  return number != typeNumbers().end() ? number->second : 0;
}

// One walk over the entry's keys: every change converts the whole list, so a look-up per field
// would cost a search of the entry for each.
TapEntry entryOf(const Json::object_t& entry) {
  TapEntry out;
  for (const auto& [key, value] : entry) {
    if (key == "seq") {
      out.seq = static_cast<int64_t>(std::min<uint64_t>(whole(value), INT64_MAX));
    } else if (key == "type") {
      out.type = typeNumber(value);
    } else if (key == "x") {
      out.x = real(value);
    } else if (key == "y") {
      out.y = real(value);
    } else if (key == "keyCode") {
      out.keyCode = static_cast<uint16_t>(std::min<uint64_t>(whole(value), UINT16_MAX));
    } else if (key == "flags") {
      out.flags = whole(value);
    } else if (key == "text") {
      out.textLength = value.is_string() ? utf16Length(value.get_ref<const std::string&>()) : 0;
    }
  }
  return out;
}

}  // namespace

void TapEventsFacet::onChange(const DesktopState& state) {
  const Json& doc = state.file("tap.json");
  auto next = std::make_shared<TapEvents>();
  next->refuse = lenient::flag(doc, "refuse", false);
  auto events = doc.find("events");
  if (events != doc.end() && events->is_array()) {
    next->entries.reserve(events->size());
    for (const Json& entry : *events) {
      if (!entry.is_object()) continue;
      next->entries.push_back(entryOf(entry.get_ref<const Json::object_t&>()));
      next->highestSeq = std::max(next->highestSeq, next->entries.back().seq);
    }
  }
  events_.publish(std::move(next));
}

std::shared_ptr<const TapEvents> tapEvents(Desktop& desktop) {
  desktop.state();  // brings the facet up to date with the files
  return desktop.facet<TapEventsFacet>().current();
}

}  // namespace vantle::platform
