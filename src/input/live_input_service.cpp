#include "input/live_input_service.h"

#include <asio/error.hpp>
#include <asio/system_error.hpp>
#include <chrono>
#include <cmath>
#include <variant>

#include "controls/accessibility.h"
#include "core/helper_failure.h"
#include "core/text.h"
#include "permissions/permissions.h"
#include "platform/privacy.h"
#include "platform/workspace.h"

namespace vantle {
namespace {

using platform::EventType;

// Typing yields to other main-thread work before the first character and every 32nd after it.
constexpr std::size_t kTypingBatch = 32;
constexpr int64_t kActionPauseMs = 20;

HelperFailure busy() {
  return {"busy", "Another input operation is running."};
}
HelperFailure stopped() {
  return {"stopped", "Stopped on this computer."};
}
HelperFailure notCreated() {
  return {"helper_failed", "A keyboard or mouse event could not be created."};
}

// The mouse-up that lets go of `button`: right for button 1, left for every other.
EventType upFor(uint32_t button) {
  return button == 1 ? EventType::rightMouseUp : EventType::leftMouseUp;
}

}  // namespace

Json LiveInputService::idle() {
  static constexpr EventType kTypes[] = {EventType::keyDown,           EventType::keyUp,
                                         EventType::flagsChanged,      EventType::mouseMoved,
                                         EventType::leftMouseDown,     EventType::rightMouseDown,
                                         EventType::otherMouseDown,    EventType::leftMouseDragged,
                                         EventType::rightMouseDragged, EventType::scrollWheel};
  double least = platform::secondsSinceLastEventType(desktop_, kTypes[0]);
  for (EventType type : kTypes) {
    double seconds = platform::secondsSinceLastEventType(desktop_, type);
    if (seconds < least) least = seconds;
  }
  return {{"seconds", std::isfinite(least) ? least : 0.0}, {"secureInput", secureInput()}};
}

bool LiveInputService::secureInput() {
  return platform::secureEventInputEnabled(desktop_);
}

Awaitable<Json> LiveInputService::run(InputRunArgs args) {
  Permissions::require(platform::accessibilityTrusted(desktop_) ? PermissionState::granted
                                                                : PermissionState::denied);
  if (running_) throw busy();
  InputPlan plan(args.actions, displayBounds(args.display));

  // From here on every exit lets go of what is held and ends the run.
  running_ = true;
  const int64_t generation = generation_;
  std::exception_ptr failure;
  Json answer;
  try {
    answer = co_await post(plan, generation);
  } catch (...) {
    failure = std::current_exception();
  }
  release();
  running_ = false;
  if (failure) std::rethrow_exception(failure);
  co_return answer;
}

// The bounds of the display the request names, by its index in the display list.
ScreenRect LiveInputService::displayBounds(int64_t index) {
  Json list = Accessibility::displays(desktop_).value("displays", Json::array());
  if (!list.is_array()) list = Json::array();
  for (const auto& entry : list)
    if (!entry.is_object()) list = Json::array();
  if (index >= static_cast<int64_t>(list.size())) throw HelperFailure::badInput();
  const Json& id = list[static_cast<std::size_t>(index)].value("id", Json());
  if (!id.is_number_unsigned() || id.get<uint64_t>() > UINT32_MAX) throw HelperFailure::badInput();
  // The display's bounds by its identifier; an identifier no screen has gives an empty rectangle.
  for (const auto& screen : platform::screens(desktop_)) {
    if (screen.displayId == id.get<uint32_t>()) return {screen.x, screen.y, screen.width, screen.height};
  }
  return {};
}

Awaitable<Json> LiveInputService::post(const InputPlan& plan, int64_t generation) {
  const platform::EventSource source = platform::createEventSource(desktop_);
  for (const auto& commands : plan.actions()) {
    co_await check(generation);
    for (const auto& command : commands) {
      co_await check(generation);
      if (auto* m = std::get_if<MouseCommand>(&command)) {
        mouse(*m, source);
      } else if (auto* k = std::get_if<KeysCommand>(&command)) {
        keys(*k, source);
      } else if (auto* t = std::get_if<TextCommand>(&command)) {
        co_await type(t->text, source, generation);
      } else if (auto* s = std::get_if<ScrollCommand>(&command)) {
        scroll(*s, source);
      } else if (auto* w = std::get_if<WaitCommand>(&command)) {
        co_await pause(w->milliseconds);
      }
    }
    co_await pause(kActionPauseMs);
  }
  co_await check(generation);
  co_return Json{{"done", plan.actions().size()}};
}

// Ends the run when its request was cancelled or an "input.release" came since it started.
Awaitable<void> LiveInputService::check(int64_t generation) {
  auto state = co_await asio::this_coro::cancellation_state;
  if (state.cancelled() != asio::cancellation_type::none)
    throw asio::system_error(asio::error::operation_aborted);
  if (generation_ != generation) throw stopped();
}

Awaitable<void> LiveInputService::pause(int64_t milliseconds) {
  asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(milliseconds));
  co_await timer.async_wait(asio::use_awaitable);
}

void LiveInputService::mouse(const MouseCommand& command, const platform::EventSource& source) {
  const auto type = static_cast<EventType>(command.type);
  const auto button = static_cast<uint32_t>(command.button);
  auto event = platform::createMouseEvent(desktop_, source, type, command.point.x, command.point.y, button);
  if (!event) throw notCreated();
  event->clickState = command.clickState;
  platform::postEvent(desktop_, *event);
  switch (command.type) {
    case MouseEvent::leftMouseDown:
    case MouseEvent::rightMouseDown:
    case MouseEvent::leftMouseDragged:
      held_.buttons[button] = command.point;
      break;
    case MouseEvent::leftMouseUp:
    case MouseEvent::rightMouseUp:
      held_.buttons.erase(button);
      break;
    case MouseEvent::mouseMoved:
      break;
  }
}

// All key-downs carry the combination's flags; the key-ups follow, last first, without flags.
void LiveInputService::keys(const KeysCommand& command, const platform::EventSource& source) {
  for (uint16_t code : command.codes) {
    auto event = platform::createKeyboardEvent(desktop_, source, code, true);
    if (!event) {
      releaseKeys();
      throw notCreated();
    }
    event->flags = command.flags;
    platform::postEvent(desktop_, *event);
    held_.pressKey(code);
  }
  releaseKeys();
}

Awaitable<void> LiveInputService::type(const std::string& text, const platform::EventSource& source,
                                       int64_t generation) {
  // The text is walked a character at a time, so no stretch between two yields does more than
  // one batch's work.
  Utf16Characters characters(text);
  std::size_t i = 0;
  for (auto character = characters.next(); character; character = characters.next(), ++i) {
    if (i % kTypingBatch == 0) {
      co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
      co_await check(generation);
    }
    for (bool down : {true, false}) {
      // The text travels in the Unicode string alone; the key code is 0 for every character.
      auto event = platform::createKeyboardEvent(desktop_, source, 0, down);
      if (!event) throw notCreated();
      event->text = *character;
      platform::postEvent(desktop_, *event);
      if (down) {
        held_.pressKey(0);
      } else {
        held_.liftKey(0);
      }
    }
  }
}

void LiveInputService::scroll(const ScrollCommand& command, const platform::EventSource& source) {
  // Wheel 1 is vertical, wheel 2 horizontal.
  auto event = platform::createScrollWheelEvent(desktop_, source, platform::ScrollUnit::pixel, 2, command.dy,
                                                command.dx, 0);
  if (!event) throw notCreated();
  platform::postEvent(desktop_, *event);
}

Json LiveInputService::release() {
  ++generation_;
  const std::size_t keys = held_.keys.size();
  releaseKeys();
  auto buttons = std::exchange(held_.buttons, {});
  for (const auto& [button, point] : buttons) postRelease({false, 0, button, point});
  return {{"released", keys + buttons.size()}};
}

// Lets go of every held key, last pressed first.
void LiveInputService::releaseKeys() {
  auto keys = std::exchange(held_.keys, {});
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) postRelease({true, *it, 0, {}});
}

// Posts the one event that lets go of `what`, from a fresh source; a failed creation is skipped.
void LiveInputService::postRelease(const Release& what) {
  const platform::EventSource source = platform::createEventSource(desktop_);
  auto event = what.isKey ? platform::createKeyboardEvent(desktop_, source, what.code, false)
                          : platform::createMouseEvent(desktop_, source, upFor(what.button), what.point.x,
                                                       what.point.y, what.button);
  if (event) platform::postEvent(desktop_, *event);
}

}  // namespace vantle
