// Change notices of a store: each commit to the database, by the helper or by another process,
// noticed through the file system (inotify on the store's folder) and confirmed with SQLite's
// data version, so that a touch without a commit tells nobody. The store's file going, coming
// or being replaced (also with its whole folder) is a change too, and the watch follows the
// folder that holds the store's path now.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/unique_fd.h"
#include "platform/folder_watch.h"
#include "platform/sqlite_db.h"

namespace vantle::platform {

// Where observers of a store's changes register. Safe for concurrent use.
class ChangeCenter {
 public:
  using Observer = std::function<void()>;
  virtual ~ChangeCenter() = default;

  // Calls `observer` on a thread of the center's after each change; returns its token.
  virtual uint64_t addObserver(Observer observer) = 0;
  // Once this returns, the observer is not running and never runs again. Unknown tokens are ignored.
  virtual void removeObserver(uint64_t token) = 0;
};

class StoreChanges final : public ChangeCenter {
 public:
  // `open` makes the watcher's own connection to the store (throwing StoreError while it cannot):
  // one that only reads (SqliteDb::reader), called only while the store's file is there, so the
  // watcher never makes, changes or checkpoints a store.
  StoreChanges(std::string path, std::function<std::unique_ptr<SqliteDb>()> open);
  // Stops and joins the watcher. REQUIRES: not called from an observer.
  ~StoreChanges() override;

  // The watcher thread runs while at least one observer is registered. The first observer's
  // registration opens the store's connection and arms the watch: call it off the main thread.
  uint64_t addObserver(Observer observer) override;
  void removeObserver(uint64_t token) override;

 private:
  void start();
  void stop();
  void watch(int wake);
  bool changed(bool replaced);
  bool open();
  void tell();

  const std::string path_;
  const std::function<std::unique_ptr<SqliteDb>()> open_;
  std::mutex lifecycle_;  // held by adding and removing, which start and stop the watcher
  std::mutex mutex_;      // the observers
  std::mutex calling_;    // held while observers run
  std::map<uint64_t, Observer> observers_;
  uint64_t next_ = 1;
  std::thread watcher_;
  UniqueFd wake_;
  // The watcher thread's own while it runs.
  std::optional<FolderWatch> folder_;
  std::unique_ptr<SqliteDb> db_;
  std::optional<FileStamp> stamp_;  // what the path named at the last open, with its size and times
  int64_t version_ = 0;
};

}  // namespace vantle::platform
