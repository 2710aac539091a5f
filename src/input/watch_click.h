// The element under a recorded press: what the system-wide hit test finds at the press's
// position, read with a short messaging time-out so an app that stops answering costs a click
// its element texts, never the recording.
#pragma once

#include <optional>
#include <string>

#include "platform/desktop.h"

namespace vantle {

// How long each Accessibility message of one click's look-up may take, in seconds.
inline constexpr double kClickLookupTimeout = 0.25;

// The texts of the element under a press; all empty when no element is found there.
struct ClickTarget {
  std::string role, subrole, title;
};

// The element at (`x`, `y`) in global display space, or none when it belongs to a browser (the
// press is not recorded). Blocks for a few messaging time-outs at most: call it off the main
// thread. Safe for concurrent use.
std::optional<ClickTarget> clickTarget(platform::Desktop& desktop, double x, double y);

}  // namespace vantle
