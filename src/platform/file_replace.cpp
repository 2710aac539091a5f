/*
 * Replaces a file by writing a temporary in the same folder and renaming it over the target.
 * Leftovers are cleared first, then the text is written, optionally synced, and renamed.
 */
#include "platform/file_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/unique_fd.h"

namespace vantle::platform {

namespace {

// "<name>.tmp.<pid>" beside the file: only the lock holder writes one, so any other is stale.
void removeStaleTemporaries(const std::string& path) {
  // For "/a/b.json" the folder is "/a" and the prefix "b.json.tmp."; a path without a slash uses
  // ".".
  const auto slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
  const std::string prefix = path.substr(slash == std::string::npos ? 0 : slash + 1) + ".tmp.";
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.starts_with(prefix)) ::unlink((folder + "/" + name).c_str());
  }
  ::closedir(dir);
}

bool writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    // A write may take only part of the text, so the loop resumes at the first unwritten byte.
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool replaceFile(const std::string& path, const std::string& text, mode_t mode, bool sync) {
  removeStaleTemporaries(path);
  const std::string temp = path + ".tmp." + std::to_string(::getpid());
  // O_EXCL fails on an existing name, so a leftover from a process with the same pid must already
  // be gone.
  UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!fd.valid()) return false;
  bool ok = writeAll(fd.get(), text);
  if (ok && sync) ok = ::fsync(fd.get()) == 0;
  fd.reset();
  // The target is untouched until this rename, so an earlier failure leaves the old contents.
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace vantle::platform
