#include "platform/store_file_check.h"

#include <sqlite3.h>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace vantle::platform {
namespace {

using Columns = std::map<std::string, std::set<std::string>>;

// Every table of a database and the names of its columns.
Columns tableColumns(SqliteDb& db) {
  Columns out;
  Statement rows(db,
                 "SELECT m.name, c.name FROM sqlite_master AS m JOIN pragma_table_info(m.name) AS c "
                 "WHERE m.type = 'table'");
  while (rows.step()) out[rows.text(0)].insert(rows.text(1));
  return out;
}

// The tables and columns `schema` makes, read once from a scratch database in memory: every
// opening of a store looks at its tables.
const Columns& schemaColumns(std::string_view schema) {
  static std::mutex mutex;
  static std::map<std::string, Columns, std::less<>> made;  // the stores' two schemas
  std::lock_guard lock(mutex);
  auto found = made.find(schema);
  if (found == made.end()) {
    SqliteDb scratch(schema);
    found = made.emplace(std::string(schema), tableColumns(scratch)).first;
  }
  return found->second;
}

}  // namespace

void requireOurTables(SqliteDb& db, std::string_view schema) {
  const Columns present = tableColumns(db);
  for (const auto& [table, columns] : schemaColumns(schema)) {
    auto found = present.find(table);
    if (found == present.end()) throw StoreError("the store has no table " + table);
    for (const auto& column : columns) {
      if (found->second.count(column) == 0) throw StoreError("the store's table " + table + " has no " + column);
    }
  }
}

void requireWhole(SqliteDb& db) {
  Statement check(db, "PRAGMA quick_check(1)");
  if (!check.step() || check.text(0) != "ok") throw StoreError("the store is damaged");
}

struct StoreOpening::Path {
  std::timed_mutex turn;
  std::optional<FileReading> passed;  // the file that last passed, kept open
};

StoreOpening::StoreOpening(const std::string& path, std::chrono::steady_clock::time_point deadline) {
  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<Path>> paths;  // the stores' few paths
  {
    std::lock_guard lock(mutex);
    auto& entry = paths[path];
    if (!entry) entry = std::make_shared<Path>();
    path_ = entry;
  }
  turn_ = std::unique_lock(path_->turn, deadline);
  if (!turn_.owns_lock()) throw StoreError("the store is locked: " + path);
}

const FileReading* StoreOpening::passed(FileId file) {
  if (!path_->passed) return nullptr;
  if (path_->passed->file() == file) return &*path_->passed;
  path_->passed.reset();  // closed, or parked while a connection still holds it
  return nullptr;
}

void StoreOpening::pass(FileReading kept) {
  if (kept.valid()) path_->passed = std::move(kept);
}

}  // namespace vantle::platform
