// The on-screen window list as the system's window-list call gives it (on-screen windows only,
// without desktop elements, front to back): one map per window under the system's keys
// ("kCGWindowOwnerPID", "kCGWindowLayer", "kCGWindowAlpha", "kCGWindowBounds" with "X", "Y",
// "Width" and "Height", "kCGWindowOwnerName", "kCGWindowName", "kCGWindowNumber"). A key may be
// missing or hold a value of another type, as the state declares. Safe for concurrent use.
#pragma once

#include <optional>
#include <vector>

#include "base/json.h"
#include "platform/desktop.h"

namespace vantle::platform {

// The list from "windows" of "apps.json"; none when the state makes the list unavailable.
std::optional<std::vector<Json>> onScreenWindowInfo(Desktop& desktop);

}  // namespace vantle::platform
