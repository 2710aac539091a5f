/*
 * Builds keyboard, mouse and scroll events for a simulated desktop, logs them when posted, and
 * answers queries about the person's own input. Building an event or asking a query first goes
 * through `facet`, so the answer follows the current "input.json". Posting skips the facet and
 * only appends to the effects log, so it changes neither the creation count nor the last-input
 * readings. The parsed document and both counters are shared between threads and are touched only
 * under the facet's mutex.
 */
#include "platform/input_events.h"

#include <chrono>
#include <limits>

#include "base/utf8.h"
#include "platform/desktop.h"
#include "platform/lenient_json.h"

namespace vantle::platform {
namespace {

// The facet, with the state read afresh, so a change made before the call is seen by it.
InputEventsFacet& facet(Desktop& desktop) {
  auto& f = desktop.facet<InputEventsFacet>();
  desktop.state();
  return f;
}

bool isKeyboard(EventType type) {
  return type == EventType::keyDown || type == EventType::keyUp || type == EventType::flagsChanged;
}

// UTF-16 units as UTF-8; a lone surrogate becomes U+FFFD.
std::string utf8(const std::u16string& units) {
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    uint32_t c = units[i];
    // A high half followed by a low half makes one code point: D83D DE00 gives 0x10000 + (0x3D <<
    // 10) + 0x200 = 0x1F600. The `++i` consumes the low half, which would otherwise be read again
    // as a lone surrogate.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    appendUtf8(out, c);
  }
  return out;
}

// Only `type` and `source` are filled in here; the callers add the fields of their kind. A refused
// creation has still been counted by `allowCreation`.
std::optional<InputEvent> created(Desktop& desktop, const EventSource& source, EventType type) {
  if (!facet(desktop).allowCreation(type)) return std::nullopt;
  InputEvent event;
  event.type = type;
  event.source = source.id;
  return event;
}

// Defined by exclusion, which matches the last branch of `postEvent`: whatever is neither keyboard
// nor scroll is handled as a mouse event.
bool isMouseType(EventType type) {
  return !isKeyboard(type) && type != EventType::scrollWheel;
}

}  // namespace

const char* eventTypeName(EventType type) {
  switch (type) {
    case EventType::leftMouseDown:
      return "leftMouseDown";
    case EventType::leftMouseUp:
      return "leftMouseUp";
    case EventType::rightMouseDown:
      return "rightMouseDown";
    case EventType::rightMouseUp:
      return "rightMouseUp";
    case EventType::mouseMoved:
      return "mouseMoved";
    case EventType::leftMouseDragged:
      return "leftMouseDragged";
    case EventType::rightMouseDragged:
      return "rightMouseDragged";
    case EventType::keyDown:
      return "keyDown";
    case EventType::keyUp:
      return "keyUp";
    case EventType::flagsChanged:
      return "flagsChanged";
    case EventType::scrollWheel:
      return "scrollWheel";
    case EventType::otherMouseDown:
      return "otherMouseDown";
    case EventType::otherMouseUp:
      return "otherMouseUp";
  }
  return "";
}

void InputEventsFacet::onChange(const DesktopState& state) {
  std::lock_guard lock(mutex_);
  doc_ = state.file("input.json");
  // "nth" counts from the latest change, so the count restarts here. `sources_` is left alone, so
  // source ids handed out earlier are not reused.
  created_ = 0;
}

bool InputEventsFacet::allowCreation(EventType type) {
  std::lock_guard lock(mutex_);
  // Counted before any check, so creations refused by kind, or made while nothing is set to fail,
  // still move the count towards "nth".
  ++created_;
  auto fail = doc_.find("failEvents");
  if (fail == doc_.end() || !fail->is_object()) return true;
  auto every = [&](const char* kind) { return lenient::flag(*fail, kind, false); };
  if (isKeyboard(type) && every("keyboard")) return false;
  if (type == EventType::scrollWheel && every("scroll")) return false;
  if (isMouseType(type) && every("mouse")) return false;
  auto nth = fail->find("nth");
  // With "nth" 3, the first two creations pass, the third fails and the fourth passes again. The
  // count is already at least 1 here, so 0 matches no creation; a negative or fractional value is
  // ignored.
  return !(nth != fail->end() && nth->is_number_unsigned() && nth->get<uint64_t>() == created_);
}

uint64_t InputEventsFacet::nextSource() {
  std::lock_guard lock(mutex_);
  return ++sources_;
}

InputEventsFacet::Reading InputEventsFacet::reading(EventType type) {
  constexpr double kNever = std::numeric_limits<double>::infinity();
  std::lock_guard lock(mutex_);
  auto last = doc_.find("lastInput");
  if (last == doc_.end() || !last->is_object()) return {std::nullopt, kNever};
  auto it = last->find(eventTypeName(type));
  // "default" stands in only for a missing entry. An entry that is present but unusable ends as
  // +infinity below.
  if (it == last->end()) it = last->find("default");
  if (it == last->end()) return {std::nullopt, kNever};
  if (it->is_number()) return {it->get<double>(), 0};
  if (it->is_string()) {
    const auto& word = it->get_ref<const std::string&>();
    // JSON has no literals for NaN or infinities, so they are declared as words.
    if (word == "nan") return {std::nullopt, std::numeric_limits<double>::quiet_NaN()};
    if (word == "-inf") return {std::nullopt, -kNever};
  }
  return {std::nullopt, kNever};
}

bool InputEventsFacet::secureInput() {
  std::lock_guard lock(mutex_);
  return lenient::flag(doc_, "secureInput", false);
}

EventSource createEventSource(Desktop& desktop) {
  return {facet(desktop).nextSource()};
}

std::optional<InputEvent> createMouseEvent(Desktop& desktop, const EventSource& source, EventType type,
                                           double x, double y, uint32_t button) {
  auto event = created(desktop, source, type);
  if (event) {
    event->x = x;
    event->y = y;
    event->button = button;
  }
  return event;
}

std::optional<InputEvent> createKeyboardEvent(Desktop& desktop, const EventSource& source, uint16_t keyCode,
                                              bool down) {
  auto event = created(desktop, source, down ? EventType::keyDown : EventType::keyUp);
  if (event) {
    event->keyCode = keyCode;
    event->down = down;
  }
  return event;
}

std::optional<InputEvent> createScrollWheelEvent(Desktop& desktop, const EventSource& source,
                                                 ScrollUnit units, uint32_t wheelCount, int32_t wheel1,
                                                 int32_t wheel2, int32_t wheel3) {
  auto event = created(desktop, source, EventType::scrollWheel);
  if (event) {
    event->units = units;
    event->wheelCount = wheelCount;
    event->wheel1 = wheel1;
    event->wheel2 = wheel2;
    event->wheel3 = wheel3;
  }
  return event;
}

void postEvent(Desktop& desktop, const InputEvent& event) {
  Json line{{"effect", "post"}, {"type", eventTypeName(event.type)}, {"source", event.source}};
  if (isKeyboard(event.type)) {
    line["keyCode"] = event.keyCode;
    line["down"] = event.down;
    line["flags"] = event.flags;
    line["text"] = utf8(event.text);
  } else if (event.type == EventType::scrollWheel) {
    line["units"] = event.units == ScrollUnit::pixel ? "pixel" : "line";
    line["wheelCount"] = event.wheelCount;
    line["wheel1"] = event.wheel1;
    line["wheel2"] = event.wheel2;
    line["wheel3"] = event.wheel3;
  } else {
    line["x"] = event.x;
    line["y"] = event.y;
    line["button"] = event.button;
    line["clickState"] = event.clickState;
  }
  desktop.appendEffect(std::move(line));
}

double secondsSinceLastEventType(Desktop& desktop, EventType type) {
  auto reading = facet(desktop).reading(type);
  if (!reading.momentMillis) return reading.fixed;
  double now = std::chrono::duration<double, std::milli>(desktop.clock().now().time_since_epoch()).count();
  // A moment of 7500 ms read at 10000 ms gives 2.5 seconds; a moment of 12000 ms, still ahead of
  // the clock, gives -2.
  return (now - *reading.momentMillis) / 1000.0;
}

bool secureEventInputEnabled(Desktop& desktop) {
  return facet(desktop).secureInput();
}

}  // namespace vantle::platform
