// A small owner of one SQLite connection, its statements and transactions: the ground of the
// contact and calendar stores. Every value goes through bound parameters.
//
// Other programs own a store's file as much as the helper does, so a connection to a file that
// has not shown itself to be the store writes nothing to it (nor to its -wal), no log of ours
// stays beside a store between writes, and a connection whose path was given to another file
// lets go of its own without touching what is at the path now.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/file_id.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vantle::platform {

class FileReading;

// A store that cannot do what it was asked: the file cannot be opened, is not a database or is
// damaged, or a statement failed. The helper reports it as its generic failure.
class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Which regular file `path` names now; throws StoreError when it names none (a FIFO, a device, a
// folder or a link included), so that nothing opens what could make it wait.
FileId storeFileAt(const std::string& path);

class SqliteDb {
 public:
  using Deadline = std::chrono::steady_clock::time_point;

  // Opens the store at `path`. A missing file is made first (its folders with mode 0700, the
  // file with 0600) and given `schema`, as is an existing one without tables, under a write lock
  // taken before the tables are counted: one that holds the store's tables by then is the store,
  // and one that holds others is left as it was, its journal included. When that fails, what was
  // made is removed again, unless another program wrote to it meanwhile
  // (platform/made_store_file.h). Any other file is first checked through a connection that
  // writes nothing (platform/store_file_check.h): it must hold the tables and columns of `schema`
  // and no damaged page, or it is left byte for byte as it was, its log and index included; the
  // file that last passed at the path is kept open and, while the path names it, only its tables
  // are checked again. The opening waits at most `busyMs` in all, for other openings and for locks. Then:
  // the rollback journal (so nothing of ours stays beside the file between writes; a store
  // another program holds in the WAL journal keeps it, its log emptied after each of our
  // writes), synchronous NORMAL (a commit survives the process being killed), a busy time-out of
  // `busyMs`, and no value longer than 16 MiB. A store the user cannot write is opened for
  // reading: every write on it fails. Throws StoreError.
  // REQUIRES: external synchronization for every use of one connection.
  SqliteDb(const std::string& path, std::string_view schema, int busyMs);
  // A private database in memory holding `schema`. Throws StoreError.
  explicit SqliteDb(std::string_view schema);
  // A connection that only reads the database at `path`: it never makes a file, never writes the
  // file, its log or its index, and never checkpoints. A WAL database without a log (which SQLite
  // cannot read without making one) is refused. Throws StoreError.
  static std::unique_ptr<SqliteDb> reader(const std::string& path, int busyMs);
  // Closes the connection. When its path names another file by now, nothing beside the path is
  // removed or checkpointed: the log there may be the new file's.
  ~SqliteDb();
  SqliteDb(const SqliteDb&) = delete;
  SqliteDb& operator=(const SqliteDb&) = delete;

  sqlite3* handle() { return db_; }

  // Whether every write fails: the store could be opened for reading only, or a write was
  // refused as read-only.
  bool readOnly() const { return readOnly_; }
  // Whether the path still names the file this connection opened (a database in memory always).
  bool atPath() const;
  // Whether this connection still reads the file at the path as it is: an unchangeable reading
  // is not once a program opened the file (making its log) or wrote it, and a connection that
  // only reads is not once the file is a WAL database without a log.
  bool current() const;

  // Runs statements without parameters. Throws StoreError.
  void exec(std::string_view sql);

  // PRAGMA data_version: changes when another connection (or process) committed since the last
  // call. None when the connection no longer reads the file at the path as it is (see current).
  // Read in the path's turn of openings (platform/store_file_check.h). Throws StoreError.
  std::optional<int64_t> dataVersion();

  // The error text of the last failed call, prefixed by `what`, as a StoreError.
  [[noreturn]] void fail(std::string_view what);

 private:
  friend class Transaction;
  // Opens `name` (flags as SQLite's) for the file `file` at `path`, holding the file meanwhile
  // (platform/held_files.h).
  SqliteDb(std::string path, FileId file, const std::string& name, int flags, bool readOnly);
  // A reading connection (see reader); with `unchangeableWhenNoLog`, a WAL database without a log
  // is read as unchangeable until a program opens it.
  static std::unique_ptr<SqliteDb> openReading(const std::string& path, int busyMs, bool unchangeableWhenNoLog);
  // Checks the file `file` reads at `path` (see the constructor), every page of it when `whole`;
  // returns whether it holds no table.
  static bool check(const std::string& path, const FileReading& file, std::string_view schema, Deadline deadline,
                    bool whole);
  static bool checkCopy(const std::string& path, const FileReading& file, const std::string& suffix,
                        std::string_view schema, Deadline deadline, bool whole);
  static bool checkTables(SqliteDb& db, std::string_view schema, bool whole);
  // Gives a file made or found empty the store's tables, unless it holds tables by now.
  static void setUp(SqliteDb& writer, std::string_view schema);
  void setBusy(int busyMs);
  void takeFrom(SqliteDb& other);
  // After a commit: a log kept in the WAL journal is emptied into the file.
  void emptyLog();

  std::shared_ptr<const void> hold_;  // the file, while the connection may lock it
  sqlite3* db_ = nullptr;
  std::string path_;            // "" in memory
  std::optional<FileId> file_;  // the file opened at path_
  bool readOnly_ = false;
  int busyMs_ = 0;
  std::optional<FileStamp> unchangeable_;  // read as a file nobody changes: the file as it was then
};

// A store's connection that follows its path: each use looks whether the path still names the
// file the connection opened, and when it does not, lets go of that connection and opens the
// store now at the path (made when missing). REQUIRES: external synchronization.
class StoreConnection {
 public:
  StoreConnection(std::string path, std::string_view schema, int busyMs);

  // The connection to the store at the path now. Throws StoreError.
  SqliteDb& current();
  // The same, for a write: a connection that could only read is opened again, so a store the
  // user may write by now is written.
  SqliteDb& writable();
  // Closes the connection, so the next use reads the file afresh.
  void reset() { db_.reset(); }

 private:
  const std::string path_;
  const std::string_view schema_;
  const int busyMs_;
  std::unique_ptr<SqliteDb> db_;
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
// back when destroyed without `commit`. A writer's transaction is refused, and its commit
// reported failed, when the path no longer names the connection's file: a write is answered
// only once it is in the file at the path.
class Transaction {
 public:
  Transaction(SqliteDb& db, bool write);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void commit();

 private:
  SqliteDb& db_;
  bool write_;
  bool open_ = true;
};

}  // namespace vantle::platform
