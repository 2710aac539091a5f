/*
 * Counts permits under a mutex and lets a waiter sleep in poll on an eventfd, beside an optional
 * second descriptor. The waiter sets waiting_ in the same locked section that finds no permit, so
 * a release that follows sees the flag and writes the eventfd, even if poll has not begun. A wake
 * is just a hint: the loop checks the count again after it.
 */
#include "runtime/permits.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace vantle::runtime {

Permits::Permits(unsigned count) : free_(count), wakeFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (wakeFd_ < 0) std::abort();
}

Permits::~Permits() {
  close(wakeFd_);
}

bool Permits::tryAcquire() {
  std::lock_guard lock(mutex_);
  if (free_ == 0) return false;
  --free_;
  return true;
}

Permits::Wait Permits::acquire(int watchFd, std::optional<std::chrono::milliseconds> timeout) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = timeout ? Clock::now() + *timeout : Clock::time_point::max();
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (free_ > 0) {
        --free_;
        waiting_ = false;
        return Wait::acquired;
      }
      waiting_ = true;
    }
    int wait = -1;
    if (timeout) {
      // Rounding up turns 0.4 ms left into a 1 ms wait; rounding down would give 0 and time out
      // early.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        std::lock_guard lock(mutex_);
        waiting_ = false;
        return Wait::timedOut;
      }
      wait = static_cast<int>(left);
    }
    pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {watchFd, POLLRDHUP, 0}};
    const int n = poll(fds, watchFd >= 0 ? 2 : 1, wait);
    if (n < 0 && errno != EINTR) std::abort();
    std::uint64_t drained = 0;
    // Reading resets the eventfd's counter; left unread, it would make the next poll return at
    // once.
    if (n > 0 && (fds[0].revents & POLLIN)) (void)!read(wakeFd_, &drained, sizeof drained);
    if (n > 0 && watchFd >= 0 && (fds[1].revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL))) {
      std::lock_guard lock(mutex_);
      waiting_ = false;
      // A permit that is free by now wins over the hangup.
      if (free_ > 0) {
        --free_;
        return Wait::acquired;
      }
      return Wait::hangup;
    }
  }
}

void Permits::release(unsigned count) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    free_ += count;
    wake = std::exchange(waiting_, false);  // the waiter sets it again if it sleeps once more
  }
  if (wake) {
    const std::uint64_t one = 1;
    while (write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
  }
}

}  // namespace vantle::runtime
