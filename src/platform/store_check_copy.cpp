#include "platform/store_check_copy.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/sqlite_db.h"

namespace vantle::platform {
namespace {

namespace fs = std::filesystem;

// Room left beside the copy, so that checking a store never fills the disk.
constexpr uint64_t kSpareBytes = 64ull << 20;

void removeFolder(const std::string& folder) {
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

// A folder that is not locked was left by a check whose process is gone.
void removeLeftCopies(const std::string& folder, const std::string& prefix) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) != 0) continue;
    UniqueFd left(::open(entry.path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (left.valid() && ::flock(left.get(), LOCK_EX | LOCK_NB) == 0) removeFolder(entry.path().string());
  }
}

int64_t sizeOf(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw StoreError("cannot read the store to check a copy of it");
  return st.st_size;
}

void requireRoom(const std::string& folder, uint64_t bytes) {
  struct statvfs disk {};
  if (::statvfs(folder.c_str(), &disk) != 0 ||
      static_cast<uint64_t>(disk.f_bavail) * disk.f_frsize < bytes + kSpareBytes) {
    throw StoreError("no room to check a copy of the store in " + folder);
  }
}

// Copies what `from` holds, from its start, to a new file at `to` (mode 0600).
void copyOut(int from, const std::string& to) {
  const int64_t size = sizeOf(from);
  UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out.valid()) throw StoreError("cannot make a copy of the store at " + to);
  off_t at = 0;
  while (at < size) {
    const ssize_t sent = ::sendfile(out.get(), from, &at, static_cast<size_t>(size - at));
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) throw StoreError("cannot copy the store to " + to);
  }
}

}  // namespace

StoreCheckCopy::StoreCheckCopy(const std::string& path, const FileReading& store, const std::string& sidecar,
                               const std::string& sidecarSuffix) {
  const fs::path at(path);
  const std::string parent = at.parent_path().empty() ? "." : at.parent_path().string();
  const std::string prefix = "." + at.filename().string() + "-check-";
  removeLeftCopies(parent, prefix);
  FileReading side(sidecar, false);
  if (!store.valid() || !side.valid()) throw StoreError("cannot read the store to check a copy of it");
  requireRoom(parent, static_cast<uint64_t>(sizeOf(store.get()) + sizeOf(side.get())));
  std::string folder = parent + "/" + prefix + "XXXXXX";
  if (::mkdtemp(folder.data()) == nullptr) {
    throw StoreError("cannot make a folder to check the store in, beside " + path);
  }
  folder_.path = folder;
  lock_ = UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!lock_.valid() || ::flock(lock_.get(), LOCK_EX | LOCK_NB) != 0 || ::fstat(lock_.get(), &st) != 0 ||
      st.st_nlink == 0) {
    throw StoreError("cannot keep the folder to check the store in: " + folder);
  }
  copy_ = folder + "/store.db";
  copyOut(store.get(), copy_);
  copyOut(side.get(), copy_ + sidecarSuffix);
}

StoreCheckCopy::Folder::~Folder() {
  if (!path.empty()) removeFolder(path);
}

}  // namespace vantle::platform
