// What a store file must be before the helper writes to it in any way (its journal mode
// included): a database whose tables and columns are the store's own, with no damaged page.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/held_files.h"
#include "platform/sqlite_db.h"

namespace vantle::platform {

// Throws StoreError unless every table that `schema` makes is in `db` with at least its
// columns (a table or column added by someone else is kept and does no harm). Reads only.
void requireOurTables(SqliteDb& db, std::string_view schema);

// Throws StoreError unless SQLite's quick check finds every page of `db` sound: the b-trees,
// their records and the free list, without comparing indexes to their tables. Reads every page
// once (about 8 ms for 20,000 contacts). Reads only.
void requireWhole(SqliteDb& db);

// One opening of the store at a path: openings of one path in this process take turns, so one
// of them checks the file it finds there and the others reuse that. The file that last passed at
// a path is kept open (its inode then names no other file) and known as checked while the path
// names it. Safe for concurrent use.
class StoreOpening {
 public:
  // Waits for the openings of `path` before it until `deadline`, then throws StoreError: every
  // opening that waits behind a locked store fails or is served within the same bound.
  StoreOpening(const std::string& path, std::chrono::steady_clock::time_point deadline);
  StoreOpening(const StoreOpening&) = delete;
  StoreOpening& operator=(const StoreOpening&) = delete;

  // The kept file when `file` is the one that last passed the check at this path, else none. A
  // file that passed and is no longer at the path is let go.
  const FileReading* passed(FileId file);
  // Records that the file `kept` reads passed, keeping it open.
  void pass(FileReading kept);

 private:
  struct Path;
  std::shared_ptr<Path> path_;
  std::unique_lock<std::timed_mutex> turn_;
};

}  // namespace vantle::platform
