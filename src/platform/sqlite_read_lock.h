// A reader's hold on a database file, as SQLite's own readers take it, for reads that SQLite
// itself cannot lock: while it is held, no SQLite program commits to the file in the rollback
// journal nor checkpoints into it on close. It also tells which journal the file's header names.
#pragma once

#include <string>

#include "base/unique_fd.h"
#include "platform/sqlite_db.h"

namespace vantle::platform {

// Copies the regular file at `from` (nothing else is opened) to a new file at `to`. Throws StoreError.
void copyRegularFile(const std::string& from, const std::string& to);

class SqliteReadLock {
 public:
  // Opens `path`, which must still be the regular file `file`, without waiting on anything else
  // that may have been put there, and takes a reader's lock, trying for at most `busyMs` while a
  // writer holds or awaits the file. Throws StoreError.
  SqliteReadLock(const std::string& path, FileId file, int busyMs);
  SqliteReadLock(const SqliteReadLock&) = delete;
  SqliteReadLock& operator=(const SqliteReadLock&) = delete;
  // Closing the descriptor releases the lock.
  ~SqliteReadLock() = default;

  // Whether the header names the WAL journal (its read version is 2).
  bool walHeader() const;
  // Copies the locked file to a new file at `to`. Throws StoreError.
  void copyTo(const std::string& to) const;

 private:
  UniqueFd fd_;
};

}  // namespace vantle::platform
