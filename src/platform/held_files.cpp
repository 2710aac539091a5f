#include "platform/held_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace vantle::platform {
namespace {

struct Held {
  int holds = 0;
  std::vector<UniqueFd> parked;
};

// The held files of the process and their parked descriptors.
class HeldFiles {
 public:
  static HeldFiles& instance() {
    static auto* files = new HeldFiles;  // never destroyed: holds may outlive static destruction
    return *files;
  }

  void hold(FileId file) {
    std::lock_guard lock(mutex_);
    ++files_[file].holds;
  }

  // Descriptors are closed under the mutex, so none closes after a connection took its hold.
  void release(FileId file) {
    std::lock_guard lock(mutex_);
    auto found = files_.find(file);
    if (found == files_.end() || --found->second.holds > 0) return;
    files_.erase(found);  // closes the parked descriptors
  }

  UniqueFd take(FileId file) {
    std::lock_guard lock(mutex_);
    auto found = files_.find(file);
    if (found == files_.end() || found->second.parked.empty()) return UniqueFd();
    UniqueFd fd = std::move(found->second.parked.back());
    found->second.parked.pop_back();
    return fd;
  }

  // Parks `fd` when its file is held, and closes it otherwise.
  void giveBack(FileId file, UniqueFd fd) {
    std::lock_guard lock(mutex_);
    auto found = files_.find(file);
    if (found != files_.end()) {
      found->second.parked.push_back(std::move(fd));
    } else {
      fd.reset();
    }
  }

 private:
  std::mutex mutex_;
  std::map<FileId, Held> files_;
};

}  // namespace

std::shared_ptr<const void> holdFile(FileId file) {
  HeldFiles::instance().hold(file);
  return std::shared_ptr<const void>(nullptr, [file](const void*) { HeldFiles::instance().release(file); });
}

FileReading::FileReading(const std::string& path, bool follow) {
  struct stat st {};
  const int looked = follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (looked != 0 || !S_ISREG(st.st_mode)) return;
  file_ = fileIdOf(st);
  fd_ = HeldFiles::instance().take(file_);
  if (fd_.valid()) return;
  const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (follow ? 0 : O_NOFOLLOW);
  fd_ = UniqueFd(::open(path.c_str(), flags));
  // What was opened may have been put there since the look: it is what is read.
  if (!fd_.valid() || ::fstat(fd_.get(), &st) != 0) {
    fd_.reset();
    return;
  }
  file_ = fileIdOf(st);
  if (!S_ISREG(st.st_mode)) giveBack();
}

FileReading::~FileReading() {
  giveBack();
}

FileReading& FileReading::operator=(FileReading&& other) noexcept {
  if (this != &other) {
    giveBack();
    fd_ = std::move(other.fd_);
    file_ = other.file_;
  }
  return *this;
}

void FileReading::giveBack() {
  if (!fd_.valid()) return;
  HeldFiles::instance().giveBack(file_, std::move(fd_));
}

}  // namespace vantle::platform
