// How a tapped key or mouse press becomes a recorded event of a demonstration.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/json.h"

namespace vantle {

// The event types the recording tap listens to: left, right and other mouse down, key down.
inline constexpr uint32_t kTapLeftMouseDown = 1;
inline constexpr uint32_t kTapRightMouseDown = 3;
inline constexpr uint32_t kTapOtherMouseDown = 25;
inline constexpr uint32_t kTapKeyDown = 10;
inline constexpr uint64_t kTapEventMask = (1ull << kTapLeftMouseDown) | (1ull << kTapRightMouseDown) |
                                          (1ull << kTapOtherMouseDown) | (1ull << kTapKeyDown);
// The notices the system sends when it disabled the tap (time-out, user input).
inline constexpr uint32_t kTapDisabledByTimeout = 0xFFFFFFFE;
inline constexpr uint32_t kTapDisabledByUserInput = 0xFFFFFFFF;

// A key press as an event: {"kind": "key_combo", "keys"} when command, control or option is
// held or the key is a named one (return, tab, arrows...), {"kind": "typed", "count"} when it
// typed `count` UTF-16 units, none otherwise. The typed text itself is never seen here.
std::optional<Json> watchKeyEvent(uint16_t code, uint64_t flags, int64_t count);

// The name a combination records for a key code: its named-key name, else the least name of
// the key table with that code, else "key_" + the code.
std::string watchKeyName(uint16_t code);

// The element object of a click: "role", "subrole", "title" read in that order, and "window".
Json watchClickElement(const std::string& window, const std::function<std::string(const std::string&)>& read);

}  // namespace vantle
