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

ScreenPoint point(const Dictionary& action, const char* xKey, const char* yKey, const ScreenRect& bounds) {
  double x = action.number(xKey, std::nullopt);
  double y = action.number(yKey, std::nullopt);
  if (x < 0 || y < 0 || x >= bounds.width || y >= bounds.height) throw HelperFailure::badInput();
  return {bounds.x + x, bounds.y + y};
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

std::vector<InputCommand> commands(const Json& value, const ScreenRect& bounds) {
  if (!value.is_object()) throw HelperFailure::badInput();
  Dictionary action(value);
  const std::string type = action.string("type", std::nullopt, 10'000);
  const auto left = MouseButton::left;

  if (type == "move") {
    return {mouse(MouseEvent::mouseMoved, point(action, "x", "y", bounds), left, 0)};
  }
  if (type == "click") {
    auto p = point(action, "x", "y", bounds);
    return {mouse(MouseEvent::leftMouseDown, p, left, 1), mouse(MouseEvent::leftMouseUp, p, left, 1)};
  }
  if (type == "right_click") {
    auto p = point(action, "x", "y", bounds);
    return {mouse(MouseEvent::rightMouseDown, p, MouseButton::right, 1),
            mouse(MouseEvent::rightMouseUp, p, MouseButton::right, 1)};
  }
  if (type == "double_click") {
    auto p = point(action, "x", "y", bounds);
    return {mouse(MouseEvent::leftMouseDown, p, left, 1), mouse(MouseEvent::leftMouseUp, p, left, 1),
            WaitCommand{kDoubleClickPauseMs}, mouse(MouseEvent::leftMouseDown, p, left, 2),
            mouse(MouseEvent::leftMouseUp, p, left, 2)};
  }
  if (type == "drag") {
    auto p = point(action, "x", "y", bounds);
    auto q = point(action, "to_x", "to_y", bounds);
    std::vector<InputCommand> out{mouse(MouseEvent::leftMouseDown, p, left, 1)};
    for (int k = 1; k <= kDragSteps; ++k) {
      double f = static_cast<double>(k) / kDragSteps;
      ScreenPoint step = k == kDragSteps ? q : ScreenPoint{p.x + f * (q.x - p.x), p.y + f * (q.y - p.y)};
      out.push_back(mouse(MouseEvent::leftMouseDragged, step, left, 1));
    }
    out.push_back(mouse(MouseEvent::leftMouseUp, q, left, 1));
    return out;
  }
  if (type == "scroll") {
    auto dx = action.integer("dx", 0, -10'000, 10'000);
    auto dy = action.integer("dy", 0, -10'000, 10'000);
    return {ScrollCommand{static_cast<int32_t>(dx), static_cast<int32_t>(dy)}};
  }
  if (type == "type") return {TextCommand{action.string("text", std::nullopt, 5'000)}};
  if (type == "key") return {keys(action)};
  if (type == "wait") return {WaitCommand{action.integer("ms", std::nullopt, 0, 10'000)}};
  throw HelperFailure::badInput();
}

}  // namespace

InputPlan::InputPlan(const Json& args, ScreenRect bounds) {
  const Json* list = Dictionary(args).find("actions");
  if (!list || !list->is_array() || list->empty() || list->size() > kMaxActions) throw HelperFailure::badInput();
  for (const auto& action : *list) actions_.push_back(commands(action, bounds));
}

}  // namespace vantle
