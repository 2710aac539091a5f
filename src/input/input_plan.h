// The validated form of an "input.run" action list: for each action, the low-level steps the
// input service posts as system events. Building it is pure and posts nothing.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "base/json.h"

namespace vantle {

struct ScreenPoint {
  double x = 0, y = 0;
  friend bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};

// A display's rectangle in global display coordinates (y grows downward).
struct ScreenRect {
  double x = 0, y = 0, width = 0, height = 0;
};

// Mouse event types and buttons, numbered as the event system numbers them.
enum class MouseEvent : uint32_t {
  leftMouseDown = 1,
  leftMouseUp = 2,
  rightMouseDown = 3,
  rightMouseUp = 4,
  mouseMoved = 5,
  leftMouseDragged = 6,
};
enum class MouseButton : uint32_t { left = 0, right = 1 };

struct MouseCommand {
  MouseEvent type;
  ScreenPoint point;  // global
  MouseButton button;
  int64_t clickState;
  friend bool operator==(const MouseCommand&, const MouseCommand&) = default;
};
struct TextCommand {  // type the text character by character
  std::string text;
  friend bool operator==(const TextCommand&, const TextCommand&) = default;
};
struct KeysCommand {  // press the keys in order, then let them all go
  std::vector<uint16_t> codes;
  uint64_t flags;
  friend bool operator==(const KeysCommand&, const KeysCommand&) = default;
};
struct ScrollCommand {  // one scroll-wheel event, in pixels
  int32_t dx, dy;
  friend bool operator==(const ScrollCommand&, const ScrollCommand&) = default;
};
struct WaitCommand {
  int64_t milliseconds;
  friend bool operator==(const WaitCommand&, const WaitCommand&) = default;
};

using InputCommand = std::variant<MouseCommand, TextCommand, KeysCommand, ScrollCommand, WaitCommand>;

// One action of an "input.run" list as its map gives it: points relative to the display, key
// names resolved to codes and flags. Only where it lands on a display is left to check.
struct InputAction {
  enum class Kind { move, click, rightClick, doubleClick, drag, scroll, type, key, wait };
  Kind kind = Kind::wait;
  ScreenPoint at, to;  // display-relative; `to` for a drag only
  ScrollCommand scroll{0, 0};
  TextCommand text;
  KeysCommand keys{{}, 0};
  int64_t milliseconds = 0;
};

// Reads `args`' "actions" (1 to 20 action maps). Throws HelperFailure::badInput() for every fault
// but a point off the display. Pure; safe for concurrent use.
std::vector<InputAction> readInputActions(const Json& args);

class InputPlan {
 public:
  // Places `actions` on a display of `bounds`: their points must lie in [0, width) x [0, height)
  // and become global by adding its origin. Throws HelperFailure::badInput() for a point off the
  // display. Pure; safe for concurrent use.
  InputPlan(const std::vector<InputAction>& actions, ScreenRect bounds);

  // One command list per action, in request order; never empty, at most 20 lists.
  const std::vector<std::vector<InputCommand>>& actions() const { return actions_; }

 private:
  std::vector<std::vector<InputCommand>> actions_;
};

}  // namespace vantle
