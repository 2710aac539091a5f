// Bytes as one state file of the simulated desktop (the first byte picks which) or as the
// user-defaults file: reading never crashes, throws or trips a sanitizer, and what is read keeps
// the documented ranges (only simulated pids, a front app among them). "tap.json" is kept as text
// and read by its facet as the parser walks it: what it gives must be what the lenient readers
// give for the parsed file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "platform/defaults_file.h"
#include "platform/desktop_state.h"
#include "platform/lenient_json.h"
#include "platform/tap_events.h"

using namespace vantle;
using namespace vantle::platform;

namespace {

// A whole number of a parsed value; 0 when not whole or negative.
uint64_t whole(const Json& v) {
  if (v.is_number_unsigned()) return v.get<uint64_t>();
  if (v.is_number_integer() && v.get<int64_t>() > 0) return static_cast<uint64_t>(v.get<int64_t>());
  return 0;
}

// The list as the lenient readers give it for the parsed file, the reference for the facet.
TapEvents parsedTapEvents(std::string_view text) {
  static const std::map<std::string, uint32_t> types = {
      {"leftMouseDown", 1}, {"rightMouseDown", 3}, {"keyDown", 10}, {"otherMouseDown", 25},
      {"tapDisabledByTimeout", kTapDisabledByTimeoutType}, {"tapDisabledByUserInput", kTapDisabledByUserInputType}};
  TapEvents out;
  const Json doc = parseJson(text).value_or(Json::object());
  out.refuse = lenient::flag(doc, "refuse", false);
  auto events = doc.is_object() ? doc.find("events") : doc.end();
  if (events == doc.end() || !events->is_array()) return out;
  for (const Json& e : *events) {
    if (!e.is_object()) continue;
    TapEntry entry;
    entry.seq = static_cast<int64_t>(std::min<uint64_t>(whole(e.value("seq", Json())), INT64_MAX));
    const Json type = e.value("type", Json());
    entry.type = type.is_string() && types.count(type.get<std::string>()) ? types.at(type.get<std::string>()) : 0;
    entry.x = lenient::number(e, "x").value_or(0);
    entry.y = lenient::number(e, "y").value_or(0);
    entry.keyCode = static_cast<uint16_t>(std::min<uint64_t>(whole(e.value("keyCode", Json())), UINT16_MAX));
    entry.flags = whole(e.value("flags", Json()));
    for (unsigned char c : lenient::text(e, "text"))
      if ((c & 0xC0) != 0x80) entry.textLength += c >= 0xF0 ? 2 : 1;
    out.entries.push_back(entry);
    out.highestSeq = std::max(out.highestSeq, entry.seq);
  }
  return out;
}

bool sameEntry(const TapEntry& a, const TapEntry& b) {
  // JSON has no NaN, so == compares x and y exactly.
  return a.seq == b.seq && a.type == b.type && a.x == b.x && a.y == b.y && a.keyCode == b.keyCode &&
         a.flags == b.flags && a.textLength == b.textLength;
}

void checkTap(std::string_view text) {
  DesktopState state;
  state.files["tap.json"] = std::make_shared<const Json>(rawJson(text));
  TapEventsFacet facet;
  facet.onChange(state);
  const TapEvents& got = *facet.current();
  const TapEvents want = parsedTapEvents(text);
  if (got.refuse != want.refuse || got.highestSeq != want.highestSeq ||
      !std::equal(got.entries.begin(), got.entries.end(), want.entries.begin(), want.entries.end(), sameEntry))
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static const char* const kFiles[] = {"apps.json", "grants.json", "displays.json", "defaults", "tap.json"};
  const std::string name = kFiles[data[0] % 5];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (name == "defaults") {
    if (!parseDefaults(text).is_object()) std::abort();
    return 0;
  }
  if (name == "tap.json") {
    checkTap(text);
    return 0;
  }
  auto doc = parseJson(text);
  if (!doc) return 0;
  const DesktopState state = parseDesktop({{name, std::make_shared<const Json>(std::move(*doc))}});
  for (const auto& app : state.running) {
    if (app.pid < kFirstSimulatedPid) std::abort();
  }
  if (state.front && *state.front < kFirstSimulatedPid) std::abort();
  return 0;
}
