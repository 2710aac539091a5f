#include "platform/sqlite_read_lock.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace vantle::platform {
namespace {

// Where SQLite's unix locks lie: one byte a writer takes before it waits for the readers to
// go, then the bytes every reader holds a shared lock on while it reads.
constexpr off_t kPendingByte = 0x40000000;
constexpr off_t kSharedFirst = kPendingByte + 2;
constexpr off_t kSharedSize = 510;
constexpr auto kRetry = std::chrono::milliseconds(5);

// Sets a lock of this descriptor (not of the process: closing another descriptor of the file,
// as SQLite does, leaves it), without waiting. False while a conflicting lock is held.
bool setLock(int fd, short type, off_t start, off_t length) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return true;
  if (errno == EAGAIN || errno == EACCES) return false;
  throw StoreError("cannot lock the store for reading");
}

// A shared lock as SQLite takes one: the writer's byte first, so a writer that waits for the
// readers to go is not starved, then the readers' bytes, then the writer's byte let go.
bool tryShared(int fd) {
  if (!setLock(fd, F_RDLCK, kPendingByte, 1)) return false;
  const bool held = setLock(fd, F_RDLCK, kSharedFirst, kSharedSize);
  setLock(fd, F_UNLCK, kPendingByte, 1);
  return held;
}

// Copies what `from` holds to a new file at `to` (mode 0600).
void copyOut(int from, const std::string& to) {
  struct stat st {};
  if (::fstat(from, &st) != 0) throw StoreError("cannot read the store to copy it");
  UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out.valid()) throw StoreError("cannot make a copy of the store at " + to);
  off_t at = 0;
  while (at < st.st_size) {
    const ssize_t sent = ::sendfile(out.get(), from, &at, static_cast<size_t>(st.st_size - at));
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) throw StoreError("cannot copy the store to " + to);
  }
}

}  // namespace

void copyRegularFile(const std::string& from, const std::string& to) {
  UniqueFd in(::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!in.valid() || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    throw StoreError("cannot copy " + from + ": no regular file");
  }
  copyOut(in.get(), to);
}

SqliteReadLock::SqliteReadLock(const std::string& path, FileId file, int busyMs)
    : fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC)) {
  struct stat st {};
  if (!fd_.valid() || ::fstat(fd_.get(), &st) != 0) throw StoreError("cannot open the store " + path);
  if (!S_ISREG(st.st_mode) || FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)} != file) {
    throw StoreError("the store was replaced while it was opened: " + path);
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(busyMs);
  while (!tryShared(fd_.get())) {
    if (std::chrono::steady_clock::now() >= until) throw StoreError("the store is locked: " + path);
    std::this_thread::sleep_for(kRetry);
  }
}

void SqliteReadLock::copyTo(const std::string& to) const {
  copyOut(fd_.get(), to);
}

bool SqliteReadLock::walHeader() const {
  unsigned char version = 0;
  return ::pread(fd_.get(), &version, 1, 19) == 1 && version == 2;
}

}  // namespace vantle::platform
