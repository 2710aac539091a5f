// Keyboard and mouse events of the simulated desktop: event sources, building events, posting
// them at the session tap, the person's last input per event type, and secure keyboard entry.
//
// Posted events go to the effects log ("post" effects, in order, every field); they do not count
// as the person's input. The person's input, secure entry and failures of event creation are
// declared in "input.json" (docs/platform.md). Every function is safe for concurrent use.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "base/json.h"
#include "platform/desktop_facet.h"

namespace vantle::platform {

class Desktop;

// Event types, numbered as the event system numbers them.
enum class EventType : uint32_t {
  leftMouseDown = 1,
  leftMouseUp = 2,
  rightMouseDown = 3,
  rightMouseUp = 4,
  mouseMoved = 5,
  leftMouseDragged = 6,
  rightMouseDragged = 7,
  keyDown = 10,
  keyUp = 11,
  flagsChanged = 12,
  scrollWheel = 22,
  otherMouseDown = 25,
  otherMouseUp = 26,
};

// The name the effects log and "input.json" use for a type ("leftMouseDown"); "" for others.
const char* eventTypeName(EventType type);

enum class ScrollUnit { pixel, line };

// A source of events with the private state; its id names it in the effects log.
struct EventSource {
  uint64_t id = 0;
};

// One event built and not yet posted. The fields a kind does not use stay at their defaults.
struct InputEvent {
  EventType type = EventType::mouseMoved;
  uint64_t source = 0;
  // Mouse events: the global point, the button number and the click state.
  double x = 0, y = 0;
  uint32_t button = 0;
  int64_t clickState = 0;
  // Keyboard events: the virtual key code, down or up, the modifier flags and the text.
  uint16_t keyCode = 0;
  bool down = false;
  uint64_t flags = 0;
  std::u16string text;
  // Scroll-wheel events.
  ScrollUnit units = ScrollUnit::pixel;
  uint32_t wheelCount = 0;
  int32_t wheel1 = 0, wheel2 = 0, wheel3 = 0;
};

// A new event source with the private state. Never fails.
EventSource createEventSource(Desktop& desktop);

// Builds one event from `source`; none when "input.json" makes this creation fail.
std::optional<InputEvent> createMouseEvent(Desktop& desktop, const EventSource& source, EventType type,
                                           double x, double y, uint32_t button);
std::optional<InputEvent> createKeyboardEvent(Desktop& desktop, const EventSource& source, uint16_t keyCode,
                                              bool down);
std::optional<InputEvent> createScrollWheelEvent(Desktop& desktop, const EventSource& source,
                                                 ScrollUnit units, uint32_t wheelCount, int32_t wheel1,
                                                 int32_t wheel2, int32_t wheel3);

// Posts the event at the session tap: one "post" line in the effects log.
void postEvent(Desktop& desktop, const InputEvent& event);

// Seconds since the person's last event of `type` (the HID system state): may be negative, or
// not finite when "input.json" says so or the type was never seen (+infinity).
double secondsSinceLastEventType(Desktop& desktop, EventType type);

// Whether secure keyboard entry is on.
bool secureEventInputEnabled(Desktop& desktop);

// The facet behind the functions above: what "input.json" declares, and the count of event
// creations since it last changed (for "failEvents": {"nth"}).
class InputEventsFacet final : public DesktopFacet {
 public:
  std::set<std::string> files() const override { return {"input.json"}; }
  void onChange(const DesktopState& state) override;

  // Counts one creation of an event of this kind; false when it is to fail.
  bool allowCreation(EventType type);
  uint64_t nextSource();
  // The declared reading for `type`: a moment (milliseconds since 1970) or a fixed reading.
  struct Reading {
    std::optional<double> momentMillis;  // the person's last event of this type
    double fixed = 0;                    // used when there is no moment: NaN or an infinity
  };
  Reading reading(EventType type);
  bool secureInput();

 private:
  std::mutex mutex_;
  Json doc_ = Json::object();
  uint64_t created_ = 0;
  uint64_t sources_ = 0;
};

}  // namespace vantle::platform
