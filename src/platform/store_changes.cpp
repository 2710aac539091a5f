#include "platform/store_changes.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/thread_start.h"

namespace vantle::platform {

StoreChanges::StoreChanges(std::string path, std::function<std::unique_ptr<SqliteDb>()> open)
    : path_(std::move(path)), open_(std::move(open)) {}

StoreChanges::~StoreChanges() {
  stop();
}

uint64_t StoreChanges::addObserver(Observer observer) {
  std::lock_guard life(lifecycle_);
  uint64_t token;
  bool first;
  {
    std::lock_guard lock(mutex_);
    token = next_++;
    first = observers_.empty();
    observers_.emplace(token, std::move(observer));
  }
  if (first) {
    try {
      start();
    } catch (...) {
      std::lock_guard lock(mutex_);
      observers_.erase(token);  // not watched: this observer fails, and the next one starts afresh
      throw;
    }
  }
  return token;
}

void StoreChanges::removeObserver(uint64_t token) {
  std::lock_guard life(lifecycle_);
  bool last;
  {
    std::lock_guard lock(mutex_);
    if (observers_.erase(token) == 0) return;
    last = observers_.empty();
  }
  { std::lock_guard waiting(calling_); }  // a call in progress finishes first
  if (last) stop();
}

namespace {

// A writer touches the log before its commit shows in the data version, and may sync the log in
// between, which takes seconds on a busy disk; the log then stays still. So an event without a
// new version is looked at again this many times, first this soon, then each time twice as late
// up to a second (about 12 s in all).
constexpr int kLooksAgain = 16;
constexpr int kLookAgainMs = 50;
constexpr int kLookAgainMostMs = 1000;
// Without inotify the store is looked at this often.
constexpr int kUnwatchedMs = 1000;

// How long to wait for the next look again while `left` of them are owed.
int lookAgainMs(int left) {
  return std::min(kLookAgainMs << (kLooksAgain - left), kLookAgainMostMs);
}

}  // namespace

// The watch is armed and the version read before the first observer is told it is registered,
// so every later commit is noticed.
void StoreChanges::start() {
  const std::filesystem::path file(path_);
  const std::string name = file.filename().string();
  const std::string log = name + "-wal";
  FolderWatch::Files files;
  files.match = [name, log](const std::string& changed) { return changed == name || changed == log; };
  files.everyWrite = true;  // a writer keeps its log open across commits
  folder_.emplace(file.parent_path().string(), std::move(files));
  folder_->changed();  // arms the watch
  open();
  wake_ = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  try {
    watcher_ = startThread([this, wake = wake_.get()] { watch(wake); });
  } catch (const std::system_error&) {
    wake_.reset();  // no watcher: nothing stays open for it, and the next first observer tries again
    folder_.reset();
    db_.reset();
    throw;
  }
}

void StoreChanges::stop() {
  if (!watcher_.joinable()) return;
  uint64_t one = 1;
  if (wake_.valid()) (void)!::write(wake_.get(), &one, sizeof one);
  watcher_.join();
  wake_.reset();
  folder_.reset();
  db_.reset();
}

// Waits for file events of the store's folder (or, while it is missing, of the folder that will
// hold it) and looks at the store after each. Without inotify it looks once a second.
void StoreChanges::watch(int wake) {
  const int events = folder_->descriptor();
  const std::string name = std::filesystem::path(path_).filename().string();
  int again = 0;
  // Set when the last look found a file it could not read. Trying to read it may itself raise
  // events (SQLite opens a WAL store's log for writing even to read it), so the next look waits
  // a pause instead of following them at once, which would loop.
  bool pause = false;
  while (true) {
    pollfd fds[2] = {{wake, POLLIN, 0}, {events, POLLIN, 0}};
    const nfds_t watched = events >= 0 && !pause ? 2 : 1;
    int timeout = events < 0 ? kUnwatchedMs : again > 0 ? lookAgainMs(again) : pause ? kLookAgainMs : -1;
    pause = false;
    if (::poll(fds, watched, timeout) < 0 && errno != EINTR) return;
    if (fds[0].revents != 0) return;
    bool look = again > 0;
    if (again > 0) --again;
    const FolderWatch::Changes seen = folder_->changes();
    if (seen.any()) {
      look = true;
      if (events >= 0) again = kLooksAgain;
    }
    if (!look) continue;
    // Without inotify every look sees `all`; with it, `all` is the folder coming or going, or
    // events lost, and either may have replaced the file.
    if (changed(events >= 0 && (seen.all || seen.replaced.count(name) > 0))) {
      again = 0;
      tell();
    }
    pause = !db_ && fileAt(path_);
  }
}

// True when the store changed since the last look: a commit moved its data version, or its file
// went, came or was replaced (even by a file that cannot be read yet, such as a WAL database
// without its log, which the watcher reads only once a program opened it), or a file that could
// not be read was written. `replaced`: the folder's events say the store's file was made, removed
// or renamed since, which the file's identity alone may not show: a file system can give a new
// file the inode number of one just removed, and the watcher holds no file it cannot read. A
// store that cannot be opened is tried again at the next look.
bool StoreChanges::changed(bool replaced) {
  const std::optional<FileId> now = fileAt(path_);
  const bool sameFile = stamp_ ? now == stamp_->file : !now;
  if (replaced || !sameFile) {
    db_.reset();
    open();
    return true;
  }
  if (!db_) {
    // A file the watcher cannot read (a WAL database without its log, which a program may open,
    // commit to and close between two looks) has changed when its size or times did.
    const auto before = stamp_;
    return open() || stamp_ != before;
  }
  try {
    const std::optional<int64_t> version = db_->dataVersion();
    if (!version) {
      // The file became one the reader cannot read without making its log (a WAL database
      // without one): someone switched its journal or wrote it, which counts as a change.
      db_.reset();
      open();
      return true;
    }
    if (*version == version_) return false;
    version_ = *version;
    return true;
  } catch (const StoreError&) {
    // A commit may have come and gone with the connection's version: a store opened afresh
    // counts as changed.
    db_.reset();
    return open();
  }
}

// Opens the store's connection and reads its version; a missing store stays missing. Notes
// which file the path names, read or not.
bool StoreChanges::open() {
  stamp_ = stampAt(path_);
  if (!stamp_) return false;
  try {
    db_ = open_();
    const std::optional<int64_t> version = db_->dataVersion();
    if (!version) throw StoreError("the store changed while it was opened: " + path_);
    version_ = *version;
  } catch (const StoreError&) {
    db_.reset();
    return false;
  }
  return true;
}

void StoreChanges::tell() {
  std::lock_guard running(calling_);
  std::vector<Observer> now;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [token, observer] : observers_) now.push_back(observer);
  }
  for (auto& observer : now) observer();
}

}  // namespace vantle::platform
