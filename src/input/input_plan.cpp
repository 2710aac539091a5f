#include "input/input_plan.h"

#include "core/arguments.h"
#include "core/helper_failure.h"
#include "core/text.h"
#include "input/keyboard.h"

namespace vantle {
namespace {

constexpr std::size_t kMaxActions = 20;
constexpr std::size_t kMaxKeys = 6;
constexpr int kDragSteps = 20;
constexpr int64_t kDoubleClickPauseMs = 80;

// A display-relative point of an action; both keys are there by the action's shape, so a missing
// one is a fault.
ScreenPoint relative(const Dictionary& action, const char* xKey, const char* yKey) {
  return {action.number(xKey, std::nullopt), action.number(yKey, std::nullopt)};
}

// The global point of a display-relative one, when it lies on the display.
ScreenPoint placed(ScreenPoint p, const ScreenRect& bounds) {
  if (p.x < 0 || p.y < 0 || p.x >= bounds.width || p.y >= bounds.height) throw HelperFailure::badInput();
  return {bounds.x + p.x, bounds.y + p.y};
}

MouseCommand mouse(MouseEvent type, ScreenPoint p, MouseButton button, int64_t clicks) {
  return {type, p, button, clicks};
}

KeysCommand keys(const Dictionary& action) {
  const Json* names = action.find("keys");
  if (!names || !names->is_array() || names->empty() || names->size() > kMaxKeys) throw HelperFailure::badInput();
  KeysCommand command{{}, 0};
  for (const auto& name : *names) {
    if (!name.is_string()) throw HelperFailure::badInput();
    auto found = Keyboard::keys().find(lowercased(name.get_ref<const std::string&>()));
    if (found == Keyboard::keys().end()) throw HelperFailure::badInput();
    command.codes.push_back(found->second);
    command.flags |= Keyboard::flags(found->second);
  }
  return command;
}

InputAction readAction(const Json& value) {
  using Kind = InputAction::Kind;
  if (!value.is_object()) throw HelperFailure::badInput();
  Dictionary action(value);
  const std::string type = action.string("type", std::nullopt, 10'000);
  InputAction read;
  if (type == "move" || type == "click" || type == "right_click" || type == "double_click" || type == "drag") {
    read.kind = type == "move"           ? Kind::move
                : type == "click"        ? Kind::click
                : type == "right_click"  ? Kind::rightClick
                : type == "double_click" ? Kind::doubleClick
                                         : Kind::drag;
    read.at = relative(action, "x", "y");
    if (read.kind == Kind::drag) read.to = relative(action, "to_x", "to_y");
  } else if (type == "scroll") {
    read.kind = Kind::scroll;
    read.scroll = {static_cast<int32_t>(action.integer("dx", 0, -10'000, 10'000)),
                   static_cast<int32_t>(action.integer("dy", 0, -10'000, 10'000))};
  } else if (type == "type") {
    read.kind = Kind::type;
    read.text = {action.string("text", std::nullopt, 5'000)};
  } else if (type == "key") {
    read.kind = Kind::key;
    read.keys = keys(action);
  } else if (type == "wait") {
    read.kind = Kind::wait;
    read.milliseconds = action.integer("ms", std::nullopt, 0, 10'000);
  } else {
    throw HelperFailure::badInput();
  }
  return read;
}

std::vector<InputCommand> commands(const InputAction& action, const ScreenRect& bounds) {
  using Kind = InputAction::Kind;
  const auto left = MouseButton::left;
  switch (action.kind) {
    case Kind::move:
      return {mouse(MouseEvent::mouseMoved, placed(action.at, bounds), left, 0)};
    case Kind::click: {
      auto p = placed(action.at, bounds);
      return {mouse(MouseEvent::leftMouseDown, p, left, 1), mouse(MouseEvent::leftMouseUp, p, left, 1)};
    }
    case Kind::rightClick: {
      auto p = placed(action.at, bounds);
      return {mouse(MouseEvent::rightMouseDown, p, MouseButton::right, 1),
              mouse(MouseEvent::rightMouseUp, p, MouseButton::right, 1)};
    }
    case Kind::doubleClick: {
      auto p = placed(action.at, bounds);
      return {mouse(MouseEvent::leftMouseDown, p, left, 1), mouse(MouseEvent::leftMouseUp, p, left, 1),
              WaitCommand{kDoubleClickPauseMs}, mouse(MouseEvent::leftMouseDown, p, left, 2),
              mouse(MouseEvent::leftMouseUp, p, left, 2)};
    }
    case Kind::drag: {
      auto p = placed(action.at, bounds);
      auto q = placed(action.to, bounds);
      std::vector<InputCommand> out{mouse(MouseEvent::leftMouseDown, p, left, 1)};
      for (int k = 1; k <= kDragSteps; ++k) {
        double f = static_cast<double>(k) / kDragSteps;
        ScreenPoint step = k == kDragSteps ? q : ScreenPoint{p.x + f * (q.x - p.x), p.y + f * (q.y - p.y)};
        out.push_back(mouse(MouseEvent::leftMouseDragged, step, left, 1));
      }
      out.push_back(mouse(MouseEvent::leftMouseUp, q, left, 1));
      return out;
    }
    case Kind::scroll:
      return {action.scroll};
    case Kind::type:
      return {action.text};
    case Kind::key:
      return {action.keys};
    case Kind::wait:
      return {WaitCommand{action.milliseconds}};
  }
  throw HelperFailure::badInput();
}

}  // namespace

std::vector<InputAction> readInputActions(const Json& args) {
  const Json* list = Dictionary(args).find("actions");
  if (!list || !list->is_array() || list->empty() || list->size() > kMaxActions) throw HelperFailure::badInput();
  std::vector<InputAction> actions;
  for (const auto& action : *list) actions.push_back(readAction(action));
  return actions;
}

InputPlan::InputPlan(const std::vector<InputAction>& actions, ScreenRect bounds) {
  for (const auto& action : actions) actions_.push_back(commands(action, bounds));
}

}  // namespace vantle
