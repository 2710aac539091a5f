/*
 * Passes on entries of tap.json numbered above the last one handled. A tap starts disabled;
 * changed runs on each change to the file and filters by state, mask and secure input. The mutex
 * guards the state that callers share with the watcher thread.
 */
#include "platform/event_tap.h"

#include "platform/desktop.h"
#include "platform/input_events.h"
#include "platform/privacy.h"

namespace vantle::platform {
namespace {

constexpr uint32_t kKeyDown = 10;

}  // namespace

EventTap::EventTap(Desktop& desktop, uint64_t mask, Callback callback)
    : desktop_(desktop), mask_(mask), callback_(std::move(callback)) {
  // Set before subscribing, so entries already in the file are not replayed.
  seen_ = tapEvents(desktop)->highestSeq;
  subscription_ = desktop.subscribe([this](const std::set<std::string>& files, const auto&) {
    if (files.count("tap.json")) changed();
  });
}

std::unique_ptr<EventTap> EventTap::create(Desktop& desktop, uint64_t mask, Callback callback) {
  if (inputMonitoringAccess(desktop) != 0) return nullptr;
  if (tapEvents(desktop)->refuse) return nullptr;
  return std::make_unique<EventTap>(desktop, mask, std::move(callback));
}

void EventTap::enable(bool on) {
  std::lock_guard lock(mutex_);
  enabled_ = on && valid_;
}

bool EventTap::enabled() {
  std::lock_guard lock(mutex_);
  return enabled_;
}

void EventTap::invalidate() {
  {
    std::lock_guard lock(mutex_);
    valid_ = false;
    enabled_ = false;
  }
  // Outside the lock, because a running changed() needs the mutex to finish.
  subscription_.reset();
}

// On the watcher thread, which read the change first: the facets hold the state it delivers.
void EventTap::changed() {
  const auto events = desktop_.facet<TapEventsFacet>().current();
  const bool secure = desktop_.facet<InputEventsFacet>().secureInput();
  for (const TapEntry& entry : events->entries) {
    {
      std::lock_guard lock(mutex_);
      if (entry.seq <= seen_) continue;
      // Advanced before the filters, so a dropped entry is not delivered later.
      seen_ = entry.seq;
      if (entry.type == 0) continue;
      const bool notice = entry.type >= kTapDisabledByTimeoutType;
      if (!valid_ || (!enabled_ && !notice)) continue;  // lost while disabled
      // Mask 1024 (1 << 10) passes type 10 and drops type 11.
      if (!notice && (mask_ & (1ull << entry.type)) == 0) continue;
      if (notice) enabled_ = false;
    }
    if (entry.type == kKeyDown && secure) continue;
    // Called unlocked, so the callback may itself call enable.
    callback_(entry);
  }
}

}  // namespace vantle::platform
