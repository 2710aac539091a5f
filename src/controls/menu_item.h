// Following a path of menu titles from an app's menu bar down to one menu item. Used by
// "ax.press" with a menu path and by the Chrome set-up. It only reads (each element read may
// block for its messaging time-out), so callers run it off the main thread.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "controls/control_node.h"

namespace vantle::controls {

// The one item that every title of `path` matches at its level (the plain title forms compared;
// with `command`, window-list entries never match), with its facts; none when a level has no
// match or several, the menu bar cannot be read, or the path is empty.
std::optional<std::pair<ControlNodePtr, ControlFacts>> menuItem(ControlNode& app,
                                                                const std::vector<std::string>& path,
                                                                bool command);

}  // namespace vantle::controls
