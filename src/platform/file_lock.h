// An exclusive lock on a lock file shared by every process of the user (flock), taken with a
// bounded wait, so a process that holds it for ever cannot freeze another.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "base/unique_fd.h"

namespace vantle::platform {

class FileLock {
 public:
  // Creates the lock file at `path` if needed (mode 0600; a FIFO, device or symbolic link there is
  // refused) and takes the exclusive lock, trying for at most `wait`. None when the file cannot
  // be opened or another process kept the lock for the whole wait. Blocks the caller for up to
  // `wait`: call it off the main thread. Safe for concurrent use.
  static std::optional<FileLock> acquire(const std::string& path, std::chrono::milliseconds wait);

  FileLock(FileLock&&) noexcept = default;
  FileLock& operator=(FileLock&&) noexcept = default;
  // Closing the descriptor releases the lock.
  ~FileLock() = default;

 private:
  explicit FileLock(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

}  // namespace vantle::platform
