// A small owner of one SQLite connection, its statements and transactions: the ground of the
// contact and calendar stores. Every value goes through bound parameters.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace vantle::platform {

// A store that cannot do what it was asked: the file cannot be opened, is not a database or is
// damaged, or a statement failed. The helper reports it as its generic failure.
class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SqliteDb {
 public:
  // Opens the database at `path`. A missing file is made first (its folders with mode 0700, the
  // file with 0600) and given `schema`, as is an existing one without tables. Any other file is
  // only read until it has shown itself to be the store: a database holding the tables and
  // columns of `schema`, with no damaged page (platform/store_file_check.h); a file that is not
  // one is left byte for byte as it was. Then: WAL journal, synchronous NORMAL (a commit survives
  // the process being killed), a busy time-out of `busyMs`, and no value longer than 16 MiB.
  // Throws StoreError. REQUIRES: external synchronization for every use of one connection.
  SqliteDb(const std::string& path, std::string_view schema, int busyMs);
  // A private database in memory holding `schema`. Throws StoreError.
  explicit SqliteDb(std::string_view schema);
  ~SqliteDb();
  SqliteDb(const SqliteDb&) = delete;
  SqliteDb& operator=(const SqliteDb&) = delete;

  sqlite3* handle() { return db_; }

  // Runs statements without parameters. Throws StoreError.
  void exec(std::string_view sql);

  // PRAGMA data_version: changes when another connection (or process) committed since the last call.
  int64_t dataVersion();

  // The error text of the last failed call, prefixed by `what`, as a StoreError.
  [[noreturn]] void fail(std::string_view what);

 private:
  sqlite3* db_ = nullptr;
};

// One prepared statement. Columns and parameters count from 0 and 1 as SQLite's do.
class Statement {
 public:
  Statement(SqliteDb& db, std::string_view sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, int64_t value);
  Statement& bind(int index, double value);
  Statement& bindNull(int index);

  // Steps once: true for a row, false when done. Throws StoreError.
  bool step();
  // Steps to the end, for statements without rows.
  void run();
  // Ready to run again with new parameters.
  void reset();

  bool isNull(int column);
  std::string text(int column);  // "" for null
  // The text in place, "" for null: valid until the next step, reset or read of that column.
  std::string_view view(int column);
  int64_t integer(int column);
  double real(int column);

 private:
  SqliteDb& db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// One transaction: BEGIN (IMMEDIATE for writers, so the write lock is taken at once), rolled
// back when destroyed without `commit`.
class Transaction {
 public:
  Transaction(SqliteDb& db, bool write);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void commit();

 private:
  SqliteDb& db_;
  bool open_ = true;
};

}  // namespace vantle::platform
