// What a store file must be before the helper writes to it in any way (its journal mode
// included): a database whose tables and columns are the store's own, with no damaged page.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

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
// of them checks the file it finds there and the others reuse that. A file stays known as
// checked while a connection of this process holds it open (its inode then names no other file)
// and is checked again once none does. Safe for concurrent use.
class StoreOpening {
 public:
  // Waits for the openings of `path` before it.
  explicit StoreOpening(const std::string& path);
  StoreOpening(const StoreOpening&) = delete;
  StoreOpening& operator=(const StoreOpening&) = delete;

  // Whether `file` passed the check and a connection of this process still holds it.
  bool passed(FileId file) const;
  // Records that `file` passed; it stays known while the hold lives (keep it with the connection).
  std::shared_ptr<const void> pass(FileId file);

 private:
  struct Path;
  std::shared_ptr<Path> path_;
  std::unique_lock<std::mutex> turn_;
};

}  // namespace vantle::platform
