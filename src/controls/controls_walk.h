// The control walk: a bounded depth-first traversal of an app's element tree that decides which
// elements give a line, which of them are actionable (and will get a reference), how deep each
// line is indented, and which lines lie in a sheet that asks for a password or whose walk was cut
// short. Runs on one thread from start to end; it blocks on the other app, so callers run it off
// the main thread.
#pragma once

#include <chrono>
#include <functional>
#include <utility>
#include <vector>

#include "controls/control_node.h"

namespace vantle {

// One line before it is numbered.
struct ControlsEntry {
  int indent = 0;  // 0 to 12
  ControlFacts facts;
  ControlNodePtr node;  // set exactly for an actionable control
  bool inPasswordSheet = false;
  bool inUnfinishedSheet = false;
};

// The result of one walk.
struct ControlsRead {
  std::vector<ControlsEntry> entries;  // pre-order
  bool truncated = false;              // the walk stopped before it had seen the whole tree
  bool passwordSheet = false;          // some walked sheet or dialog holds a secure text field
};

// The parameters of one walk. `now` gives the current time; no element is visited once it has
// reached `deadline`. It is called from the walking thread.
struct ControlsWalk {
  using TimePoint = std::chrono::steady_clock::time_point;

  int maxLines = 0;
  int maxNodes = 0;
  TimePoint deadline;
  std::function<TimePoint()> now;

  // Walks the windows of `app` (its application element), focused window first. Without windows
  // the status is that of the app's own facts read (an empty read either way).
  std::pair<ControlsRead, ControlStatus> run(ControlNode& app) const;
};

}  // namespace vantle
