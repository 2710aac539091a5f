// A listen-only event tap on the simulated desktop: it sees the person's key and mouse-button
// presses that a test declares in "tap.json" (docs/platform.md), in order, as they are added.
// Keyboard events are withheld while secure keyboard entry is on, as the system does; a notice
// in the file disables the tap until it is enabled again, and events meanwhile are lost.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/change_feed.h"
#include "platform/tap_events.h"

namespace vantle::platform {

// One tapped event: the tap file's entry as it was read (its `seq` is the file's own numbering).
using TappedEvent = TapEntry;

class EventTap {
 public:
  // Runs on the desktop's watcher thread, one event at a time.
  using Callback = std::function<void(const TappedEvent& event)>;

  // Only events added after this call are seen, and only while enabled. Use `create`.
  EventTap(Desktop& desktop, uint64_t mask, Callback callback);
  // Once it returns, the callback is not running and never runs again.
  ~EventTap() = default;

  // The tap for the event types of `mask` (bit 1 << type), or none when the system refuses one:
  // without Input Monitoring, or when "tap.json" says so. `desktop` must outlive the tap.
  static std::unique_ptr<EventTap> create(Desktop& desktop, uint64_t mask, Callback callback);

  void enable(bool on);
  bool enabled();
  // Stops all delivery for good.
  void invalidate();

 private:
  void changed();

  Desktop& desktop_;
  const uint64_t mask_;
  Callback callback_;
  std::mutex mutex_;
  bool enabled_ = false;
  bool valid_ = true;
  int64_t seen_ = 0;  // the highest "seq" handled
  ChangeFeed::Subscription subscription_;
};

}  // namespace vantle::platform
