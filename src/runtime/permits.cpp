#include "runtime/permits.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace vantle::runtime {

Permits::Permits(unsigned count) : fd_(eventfd(count, EFD_SEMAPHORE | EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (fd_ < 0) std::abort();
}

Permits::~Permits() { close(fd_); }

Permits::Wait Permits::acquire(int watchFd, std::optional<std::chrono::milliseconds> timeout) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = timeout ? Clock::now() + *timeout : Clock::time_point::max();
  for (;;) {
    std::uint64_t one = 0;
    if (read(fd_, &one, sizeof one) == sizeof one) return Wait::acquired;

    int wait = -1;
    if (timeout) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return Wait::timedOut;
      wait = static_cast<int>(left);
    }
    pollfd fds[2] = {{fd_, POLLIN, 0}, {watchFd, POLLRDHUP, 0}};
    const int n = poll(fds, watchFd >= 0 ? 2 : 1, wait);
    if (n < 0 && errno != EINTR) std::abort();
    if (n > 0 && watchFd >= 0 && (fds[1].revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL))) {
      if (read(fd_, &one, sizeof one) == sizeof one) return Wait::acquired;
      return Wait::hangup;
    }
  }
}

void Permits::release() {
  const std::uint64_t one = 1;
  while (write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

}  // namespace vantle::runtime
