#include "platform/store_changes.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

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
  if (first) start();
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

// The watch is armed and the version read before the first observer is told it is registered,
// so every later commit is noticed.
void StoreChanges::start() {
  const std::filesystem::path file(path_);
  try {
    db_ = open_();
    version_ = db_->dataVersion();
  } catch (const StoreError&) {
    db_.reset();
  }
  inotify_ = UniqueFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  watching_ = inotify_.valid() && ::inotify_add_watch(inotify_.get(), file.parent_path().c_str(),
                                                      IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO |
                                                          IN_DELETE | IN_MOVED_FROM) >= 0;
  wake_ = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  watcher_ = std::thread([this, wake = wake_.get()] { watch(wake); });
}

void StoreChanges::stop() {
  if (!watcher_.joinable()) return;
  uint64_t one = 1;
  if (wake_.valid()) (void)!::write(wake_.get(), &one, sizeof one);
  watcher_.join();
  wake_.reset();
  inotify_.reset();
  db_.reset();
}

// Waits for file events in the store's folder; each event on the database or its write-ahead
// log is confirmed with the data version. Without inotify it looks once a second.
void StoreChanges::watch(int wake) {
  const std::filesystem::path file(path_);
  const std::string name = file.filename().string();
  const std::string log = name + "-wal";
  const int inotify = inotify_.get();
  const bool watching = watching_;
  std::vector<char> buffer(64 * 1024);
  // A writer touches the log before its commit shows in the data version, so an event without a
  // new version is looked at again a few times.
  int again = 0;
  while (true) {
    pollfd fds[2] = {{wake, POLLIN, 0}, {inotify, POLLIN, 0}};
    int ready = ::poll(fds, watching ? 2 : 1, again > 0 ? 50 : (watching ? -1 : 1000));
    if (ready < 0 && errno != EINTR) return;
    if (fds[0].revents != 0) return;
    bool relevant = !watching || again > 0;
    if (again > 0) --again;
    if (watching && (fds[1].revents & POLLIN) != 0) {
      ssize_t got;
      while ((got = ::read(inotify, buffer.data(), buffer.size())) > 0) {
        for (char* at = buffer.data(); at < buffer.data() + got;) {
          auto* event = reinterpret_cast<inotify_event*>(at);
          std::string changed = event->len > 0 ? event->name : "";
          if (changed == name || changed == log) {
            relevant = true;
            again = 10;
          }
          if (changed == name && (event->mask & (IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM)) != 0) {
            db_.reset();  // the file was replaced: read the new one
          }
          at += sizeof(inotify_event) + event->len;
        }
      }
    }
    if (relevant && committed()) {
      again = 0;
      tell();
    }
  }
}

bool StoreChanges::committed() {
  try {
    if (!db_) {
      db_ = open_();
      version_ = db_->dataVersion();
      return true;  // a store that appeared or was replaced
    }
    int64_t now = db_->dataVersion();
    if (now == version_) return false;
    version_ = now;
    return true;
  } catch (const StoreError&) {
    db_.reset();
    return false;
  }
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
