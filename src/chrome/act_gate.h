// The stop switch and deadline of one running Chrome set-up operation. Every step of the
// operation asks `going` before it acts; the page readers ask it from worker threads.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>

namespace vantle {

using WallTime = std::chrono::system_clock::time_point;
using WallClock = std::function<WallTime()>;

class ActGate {
 public:
  // Open until `deadline` by `clock` (which must be safe to call from any thread).
  ActGate(WallTime deadline, WallClock clock) : deadline_(deadline), clock_(std::move(clock)) {}

  // Whether the operation may go on: not stopped and `clock()` earlier than the deadline.
  // Safe for concurrent use.
  bool going() const;
  // Closes the gate for good. Safe for concurrent use.
  void stop();
  // Whether `stop` has run (tells a stop from a deadline once `going` is false).
  bool stopped() const;

  WallTime deadline() const { return deadline_; }
  WallTime now() const { return clock_(); }

 private:
  mutable std::mutex lock_;
  bool stopped_ = false;  // guarded by lock_
  const WallTime deadline_;
  const WallClock clock_;
};

}  // namespace vantle
