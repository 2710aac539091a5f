#include "platform/made_store_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "base/unique_fd.h"
#include "platform/sqlite_db.h"

namespace vantle::platform {

MadeStoreFile::MadeStoreFile(const std::string& path) : path_(path) {
  std::filesystem::path built;
  for (const auto& part : std::filesystem::path(path).parent_path()) {
    built /= part;
    if (::mkdir(built.c_str(), 0700) == 0) {
      folders_.push_back(built.string());
    } else if (errno != EEXIST) {
      throw StoreError("cannot make the store's folder " + built.string());
    }
  }
  UniqueFd made(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!made.valid()) {
    if (errno != EEXIST) throw StoreError("cannot make the store " + path);
    return;
  }
  struct stat st {};
  if (::fstat(made.get(), &st) != 0) throw StoreError("cannot make the store " + path);
  file_ = fileIdOf(st);
}

MadeStoreFile::~MadeStoreFile() {
  if (kept_) return;
  if (file_ && holdsNothing()) ::unlink(path_.c_str());
  for (auto folder = folders_.rbegin(); folder != folders_.rend(); ++folder) ::rmdir(folder->c_str());
}

// Another program that opened the file meanwhile and wrote its own tables to it left it longer,
// or a journal or log of its writing beside it.
bool MadeStoreFile::holdsNothing() const {
  const auto stamp = stampAt(path_);
  return stamp && stamp->file == *file_ && stamp->size == 0 && !fileAt(path_ + "-journal") &&
         !fileAt(path_ + "-wal");
}

}  // namespace vantle::platform
