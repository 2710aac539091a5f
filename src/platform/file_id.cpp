/*
 * Identifies a file by device and inode, and stamps it with size and times, all from a single
 * lstat.
 */
#include "platform/file_id.h"

#include <sys/stat.h>

namespace vantle::platform {

FileId fileIdOf(const struct stat& st) {
  return FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

std::optional<FileId> fileAt(const std::string& path) {
  const auto stamp = stampAt(path);
  if (!stamp) return std::nullopt;
  return stamp->file;
}

std::optional<FileStamp> stampAt(const std::string& path) {
  struct stat st {};
  // Any failure, not just a missing file, gives none.
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  // 2 s and 5 ns become 2000000005.
  auto ns = [](const timespec& at) { return static_cast<int64_t>(at.tv_sec) * 1'000'000'000 + at.tv_nsec; };
  return FileStamp{fileIdOf(st), static_cast<int64_t>(st.st_size), ns(st.st_mtim), ns(st.st_ctim)};
}

}  // namespace vantle::platform
