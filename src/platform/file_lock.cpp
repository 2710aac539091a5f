/*
 * Takes an exclusive flock by polling until a deadline; the returned object owns the descriptor
 * that holds the lock.
 */
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <thread>

namespace vantle::platform {

std::optional<FileLock> FileLock::acquire(const std::string& path, std::chrono::milliseconds wait) {
  // O_NONBLOCK keeps the open from hanging on a FIFO before fstat can refuse it.
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
  struct stat st {};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  // flock has no timed form: try without blocking, and again a little later.
  for (;;) {
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) return FileLock(std::move(fd));
    if (errno != EWOULDBLOCK && errno != EINTR) return std::nullopt;
    // Tested after an attempt, so a zero wait still tries once.
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace vantle::platform
