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
  std::map<std::string, int> paths;  // the paths its connections opened it at, with their counts
  // Descriptors of the file or of an index beside it, each with the file it reads.
  std::vector<std::pair<FileId, UniqueFd>> parked;
};

// The held files of the process and their parked descriptors.
class HeldFiles {
 public:
  static HeldFiles& instance() {
    static auto* files = new HeldFiles;  // never destroyed: holds may outlive static destruction
    return *files;
  }

  void hold(FileId file, const std::string& path) {
    std::lock_guard lock(mutex_);
    Held& held = files_[file];
    ++held.holds;
    ++held.paths[path];
  }

  // Descriptors are closed under the mutex, so none closes after a connection took its hold.
  void release(FileId file, const std::string& path) {
    std::lock_guard lock(mutex_);
    auto found = files_.find(file);
    if (found == files_.end()) return;
    if (auto at = found->second.paths.find(path); at != found->second.paths.end() && --at->second == 0) {
      found->second.paths.erase(at);
    }
    if (--found->second.holds == 0) files_.erase(found);  // closes the parked descriptors
  }

  UniqueFd take(FileId file) {
    std::lock_guard lock(mutex_);
    for (auto& [held, entry] : files_) {
      for (auto at = entry.parked.begin(); at != entry.parked.end(); ++at) {
        if (at->first != file) continue;
        UniqueFd fd = std::move(at->second);
        entry.parked.erase(at);
        return fd;
      }
    }
    return UniqueFd();
  }

  // Parks `fd` when its file is held or is the index at a held file's path, and closes it
  // otherwise. The index is looked up now, under the mutex: an index SQLite maps later is the
  // one at the path then, and a descriptor of it is parked here.
  void giveBack(FileId file, UniqueFd fd) {
    std::lock_guard lock(mutex_);
    if (auto found = files_.find(file); found != files_.end()) {
      found->second.parked.emplace_back(file, std::move(fd));
      return;
    }
    for (auto& [held, entry] : files_) {
      for (const auto& [path, count] : entry.paths) {
        if (fileAt(path + "-shm") == file) {
          entry.parked.emplace_back(file, std::move(fd));
          return;
        }
      }
    }
    fd.reset();
  }

 private:
  std::mutex mutex_;
  std::map<FileId, Held> files_;
};

}  // namespace

std::shared_ptr<const void> holdFile(FileId file, const std::string& path) {
  HeldFiles::instance().hold(file, path);
  return std::shared_ptr<const void>(nullptr,
                                     [file, path](const void*) { HeldFiles::instance().release(file, path); });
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
