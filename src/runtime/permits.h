// A counting semaphore that a waiter can also leave when another descriptor hangs up.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>

namespace vantle::runtime {

class Permits {
 public:
  enum class Wait { acquired, hangup, timedOut };

  // Starts with `count` free permits. Aborts the process if the kernel refuses an eventfd.
  explicit Permits(unsigned count);
  ~Permits();
  Permits(const Permits&) = delete;
  Permits& operator=(const Permits&) = delete;

  // Takes one permit without waiting; false when none is free. Safe for concurrent use.
  bool tryAcquire();

  // Takes one permit. Returns `acquired`; or `hangup` (nothing taken) as soon as `watchFd`
  // (when >= 0) reports that its peer closed; or `timedOut` (nothing taken) when `timeout` passes.
  // REQUIRES: one waiting thread at a time.
  Wait acquire(int watchFd = -1, std::optional<std::chrono::milliseconds> timeout = std::nullopt);

  // Gives back `count` permits; wakes the waiter, if any, with at most one eventfd write per
  // wait however many calls come before it runs. Safe for concurrent use, from any thread.
  void release(unsigned count = 1);

 private:
  std::mutex mutex_;
  unsigned free_;
  bool waiting_ = false;
  int wakeFd_;  // an eventfd written once per sleep of a waiter, so the common path makes no syscall
};

}  // namespace vantle::runtime
