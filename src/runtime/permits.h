// A counting semaphore that a waiter can also leave when another descriptor hangs up.
#pragma once

#include <chrono>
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

  // Takes one permit. Returns `acquired`; or `hangup` (nothing taken) as soon as `watchFd`
  // (when >= 0) reports that its peer closed; or `timedOut` (nothing taken) when `timeout` passes.
  // Safe for concurrent use.
  Wait acquire(int watchFd = -1, std::optional<std::chrono::milliseconds> timeout = std::nullopt);

  // Gives back one permit. Safe for concurrent use, from any thread.
  void release();

 private:
  int fd_;
};

}  // namespace vantle::runtime
