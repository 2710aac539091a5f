/*
 * Tells the time and blocks threads, either by the machine's clocks or by a time that tests move
 * by hand. ManualClock guards its time and its sleepers' deadlines with one mutex, and one
 * condition variable works both ways: a new sleeper wakes awaitSleepers, and advance wakes the
 * sleepers.
 */
#include "platform/clock.h"

#include <iterator>

namespace vantle::platform {

int64_t Clock::nowMillis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(now().time_since_epoch()).count();
}

Clock::TimePoint RealClock::now() {
  return std::chrono::system_clock::now();
}

bool RealClock::sleepFor(Duration duration, std::stop_token stop) {
  if (duration <= Duration::zero()) return !stop.stop_requested();
  // Nothing else can notify these locals, so only the time-out or a stop ends the wait.
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock lock(mutex);
  // Only a stop request ends the wait early; the predicate reports it.
  return !wake.wait_for(lock, stop, duration, [] { return false; }) && !stop.stop_requested();
}

ManualClock::ManualClock(TimePoint start) : now_(start) {}

Clock::TimePoint ManualClock::now() {
  std::lock_guard lock(mutex_);
  return now_;
}

bool ManualClock::sleepFor(Duration duration, std::stop_token stop) {
  std::unique_lock lock(mutex_);
  if (duration <= Duration::zero()) return !stop.stop_requested();
  const TimePoint deadline = now_ + duration;
  // Sleepers may share a deadline; erasing by this iterator removes just this one's entry.
  const auto mine = deadlines_.insert(deadline);
  changed_.notify_all();
  bool passed = changed_.wait(lock, stop, [&] { return now_ >= deadline; });
  deadlines_.erase(mine);
  return passed;
}

void ManualClock::advance(Duration duration) {
  std::lock_guard lock(mutex_);
  now_ += duration;
  changed_.notify_all();
}

bool ManualClock::awaitSleepers(int count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] {
    // upper_bound leaves out deadlines equal to now_: at second 105 a sleeper due at 105 no longer
    // counts, since its wait condition already holds.
    const auto ahead = std::distance(deadlines_.upper_bound(now_), deadlines_.end());
    return ahead >= count;
  });
}

std::optional<Clock::Duration> ManualClock::untilNextDeadline() {
  std::lock_guard lock(mutex_);
  const auto next = deadlines_.upper_bound(now_);
  if (next == deadlines_.end()) return std::nullopt;
  return std::chrono::duration_cast<Duration>(*next - now_);
}

}  // namespace vantle::platform
