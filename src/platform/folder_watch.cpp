#include "platform/folder_watch.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vantle::platform {

namespace {

constexpr uint32_t kFolderEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_CREATE |
                                   IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// The events after which a name may stand for another file.
constexpr uint32_t kReplaced = IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM;
constexpr uint32_t kAncestorEvents = IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// Folders made or removed while the missing folder's nearest ancestor is chosen: try again this
// often before settling for the watch in hand.
constexpr int kAncestorTries = 8;
// Past this many names in one look, every file counts as changed: the names stay bounded while a
// writer makes new files faster than they are looked at.
constexpr std::size_t kMostNames = 256;

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool isVisibleJson(const std::string& name) {
  return !name.empty() && name[0] != '.' && endsWith(name, ".json");
}

std::string parentOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

}  // namespace

FolderWatch::FolderWatch(std::string folder) : FolderWatch(std::move(folder), Files{isVisibleJson}) {}

FolderWatch::FolderWatch(std::string folder, Files files)
    : folder_(std::move(folder)),
      files_(std::move(files)),
      folderEvents_(kFolderEvents | (files_.everyWrite ? IN_MODIFY : 0)),
      inotify_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

FolderWatch::Changes FolderWatch::changes() {
  Changes changes;
  if (!inotify_.valid()) {
    changes.all = true;
    return changes;
  }
  drain(changes);
  // A missing folder is looked for again only once something stirred above it: until then no
  // look can find it, and each costs a system call per folder of its path.
  if (folderWatch_ < 0 && (ancestorWatch_ < 0 || stirred_)) {
    stirred_ = false;
    if (arm()) changes.all = true;
  }
  if (changes.all) {
    changes.names.clear();
    changes.replaced.clear();
  }
  return changes;
}

// Reads every queued event. A lost folder watch is dropped so that `arm` looks again.
void FolderWatch::drain(Changes& changes) {
  alignas(inotify_event) char buffer[16384];
  for (;;) {
    ssize_t n = read(inotify_.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (char* p = buffer; p < buffer + n;) {
      auto* event = reinterpret_cast<inotify_event*>(p);
      p += sizeof(inotify_event) + event->len;
      if (event->mask & IN_Q_OVERFLOW) {
        changes.all = true;
      } else if (event->wd == folderWatch_ && folderWatch_ >= 0) {
        if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
          forget(folderWatch_);
          changes.all = true;
        } else if (event->len > 0 && !changes.all && files_.match(event->name)) {
          changes.names.insert(event->name);
          if (event->mask & kReplaced) changes.replaced.insert(event->name);
          if (changes.names.size() > kMostNames) changes.all = true;
        }
      } else if (event->wd == ancestorWatch_ && ancestorWatch_ >= 0) {
        // Something was made above the missing folder: `arm` looks for it again.
        stirred_ = true;
        if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) forget(ancestorWatch_);
      }
    }
  }
}

// Watches the folder when it exists (true: it appeared, read it), else the nearest ancestor.
bool FolderWatch::arm() {
  folderWatch_ = inotify_add_watch(inotify_.get(), folder_.c_str(), folderEvents_);
  if (folderWatch_ < 0) {
    watchAncestor();
    // It may have been made while the ancestor was chosen.
    folderWatch_ = inotify_add_watch(inotify_.get(), folder_.c_str(), folderEvents_);
  }
  if (folderWatch_ < 0) return false;
  forget(ancestorWatch_);
  return true;
}

// Watches the nearest existing folder above the missing one, so that making the next folder
// down raises an event. A folder made below it in the meantime moves the choice down.
void FolderWatch::watchAncestor() {
  for (int attempt = 0; attempt < kAncestorTries; ++attempt) {
    std::string below = folder_;
    std::string dir = parentOf(folder_);
    int watch = -1;
    while ((watch = inotify_add_watch(inotify_.get(), dir.c_str(), kAncestorEvents)) < 0 && dir != "/" &&
           dir != ".") {
      below = dir;
      dir = parentOf(dir);
    }
    if (watch != ancestorWatch_) forget(ancestorWatch_);
    ancestorWatch_ = watch;
    if (watch < 0 || !exists(below)) return;
  }
  stirred_ = true;  // still moving: the next look chooses again
}

void FolderWatch::forget(int& watch) {
  if (watch >= 0) inotify_rm_watch(inotify_.get(), watch);
  watch = -1;
}

}  // namespace vantle::platform
