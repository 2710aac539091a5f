// Time for the simulated desktop: the wall time its effects and launch dates carry, and the
// waits its delays take (element answers, opening apps, prompts, delayed reactions). A desktop is
// given its clock, so tests can run its timing rules on a ManualClock without sleeping.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>

namespace vantle::platform {

// The longest wait a desktop takes: longer delays from its state files are cut to it, so that
// no time arithmetic can overflow.
inline constexpr std::chrono::hours kLongestWait{24 * 366};

class Clock {
 public:
  using Duration = std::chrono::microseconds;
  using TimePoint = std::chrono::system_clock::time_point;

  virtual ~Clock() = default;

  // The current wall time. Safe for concurrent use.
  virtual TimePoint now() = 0;

  // Blocks the calling thread for `duration` (nothing for zero or less). Returns true when the
  // time passed, false when `stop` was requested first. Safe for concurrent use.
  virtual bool sleepFor(Duration duration, std::stop_token stop) = 0;

  // Milliseconds since 1970, as the effects log writes them.
  int64_t nowMillis();
};

// The machine's clocks: the system clock for `now`, the steady clock for waits.
class RealClock final : public Clock {
 public:
  TimePoint now() override;
  bool sleepFor(Duration duration, std::stop_token stop) override;
};

// A clock that moves only when told: `now` starts at `start` and each sleeper wakes once
// `advance` has moved the time past its deadline (or its stop is requested). For tests; safe for
// concurrent use.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(TimePoint start = TimePoint(std::chrono::seconds(1765000000)));

  TimePoint now() override;
  bool sleepFor(Duration duration, std::stop_token stop) override;

  // Moves the time forward and wakes every sleeper whose deadline has passed.
  void advance(Duration duration);

  // Waits (in real time, at most `timeout`) until at least `count` threads sleep on this clock
  // with their deadline still ahead, so a test can advance the time only once the wait it means
  // to end has begun. A sleeper stops counting the moment `advance` passes its deadline, not once
  // its thread has run again. False on time-out.
  bool awaitSleepers(int count, std::chrono::milliseconds timeout);

  // How long until the nearest deadline of a sleeper that still counts; none when there is none.
  std::optional<Duration> untilNextDeadline();

 private:
  std::mutex mutex_;
  std::condition_variable_any changed_;
  TimePoint now_;
  std::multiset<TimePoint> deadlines_;  // one per sleeping thread
};

}  // namespace vantle::platform
