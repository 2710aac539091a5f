#include "platform/sqlite_db.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/held_files.h"
#include "platform/made_store_file.h"
#include "platform/store_check_copy.h"
#include "platform/store_file_check.h"

namespace vantle::platform {
namespace {

constexpr int kLongestValue = 16 << 20;

// `path` as an SQLite file URI with `query`: every byte but the plain ones escaped, so no
// character of the path reads as part of the query.
std::string uriOf(const std::string& path, std::string_view query) {
  std::string out = "file:";
  for (unsigned char c : path) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                       c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      out += escaped;
    }
  }
  out.push_back('?');
  out += query;
  return out;
}

// Opens `name` (a URI when `flags` says so); the connection or a StoreError.
sqlite3* connect(const std::string& name, int flags) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(name.c_str(), &db, flags | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    std::string text = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    throw StoreError("cannot open the store: " + text);
  }
  return db;
}

int64_t tableCount(SqliteDb& db) {
  Statement tables(db, "SELECT count(*) FROM sqlite_master");
  tables.step();
  return tables.integer(0);
}

// How a connection that only reads reads the file. A connection that stays open past its
// opening reads as any SQLite program does, through SQLite's locks and the file's log and
// index: SQLite maps one index per file and process, and one mapped only to be read would
// refuse the writes of every connection of the process. A check, closed before its opening
// ends, reads making and writing none of them (an index that is there is mapped only to be
// read), or, for a WAL file without a log, as a file nobody changes: no lock, no log.
constexpr const char* kMakingNoIndex = "mode=ro&readonly_shm=1";
constexpr const char* kOrdinary = "mode=ro";
constexpr const char* kUnchangeable = "immutable=1";

// Whether the file's header names the WAL journal (its read version is 2).
bool walHeader(const FileReading& file) {
  unsigned char version = 0;
  return ::pread(file.get(), &version, 1, 19) == 1 && version == 2;
}

// The store's file, its log and its journal as the path shows them, by their stamps alone: a
// reading that takes no lock of SQLite's is sound only when none of them changed while it read.
struct StoreLook {
  std::optional<FileStamp> file, log, index, journal;
  friend bool operator==(const StoreLook&, const StoreLook&) = default;
};

// SQLite may change the owner of a log, index or journal it opens (when run as root), which
// changes its status time but nothing it holds: only their contents' stamps count.
std::optional<FileStamp> sidecarAt(const std::string& path) {
  auto stamp = stampAt(path);
  if (stamp) stamp->changedNs = 0;
  return stamp;
}

StoreLook lookAt(const std::string& path) {
  return {stampAt(path), sidecarAt(path + "-wal"), sidecarAt(path + "-shm"), sidecarAt(path + "-journal")};
}

// The milliseconds left until `deadline`, none when it passed.
int msUntil(SqliteDb::Deadline deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<int64_t>(0, left.count()));
}

// Switches the store to the rollback journal, so that no log of ours stays beside it between
// writes. The answer is the journal it has now; a connection another one holds in the WAL
// journal keeps it. Throws StoreError, with SQLite's code left on the connection.
std::string toRollbackJournal(SqliteDb& db) {
  Statement mode(db, "PRAGMA journal_mode=DELETE");
  return mode.step() ? std::string(mode.view(0)) : std::string();
}

bool deniedWrite(SqliteDb& db) {
  const int code = sqlite3_errcode(db.handle()) & 0xff;
  return code == SQLITE_READONLY || code == SQLITE_CANTOPEN || code == SQLITE_PERM;
}

}  // namespace

FileId storeFileAt(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) throw StoreError("the store is missing: " + path);
  // Opening a FIFO or a device could wait for ever; a link may lead anywhere.
  if (!S_ISREG(st.st_mode)) throw StoreError("the store is not a regular file: " + path);
  return fileIdOf(st);
}

// The file is held before SQLite opens it and let go after SQLite closed it, so that no
// descriptor of it that the rest of the process opened closes under SQLite's locks.
SqliteDb::SqliteDb(std::string path, FileId file, const std::string& name, int flags, bool readOnly)
    : hold_(holdFile(file, path)), path_(std::move(path)), file_(file), readOnly_(readOnly) {
  db_ = connect(name, flags);
  sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, kLongestValue);
}

std::unique_ptr<SqliteDb> SqliteDb::openReading(const std::string& path, int busyMs, bool unchangeableWhenNoLog) {
  const FileId file = storeFileAt(path);
  const StoreLook before = lookAt(path);
  bool unchangeable = false;
  {
    FileReading header(path, false);
    if (!header.valid() || header.file() != file) throw StoreError("the store was replaced while it was opened: " + path);
    unchangeable = walHeader(header) && !before.log;
  }
  if (unchangeable && !unchangeableWhenNoLog) throw StoreError("the store is not open for reading: " + path);
  const char* reading = unchangeable ? kUnchangeable : kOrdinary;
  std::unique_ptr<SqliteDb> db(
      new SqliteDb(path, file, uriOf(path, reading), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, true));
  db->setBusy(busyMs);
  tableCount(*db);
  if (fileAt(path) != file) throw StoreError("the store was replaced while it was opened: " + path);
  if (unchangeable) db->unchangeable_ = before.file;
  return db;
}

std::unique_ptr<SqliteDb> SqliteDb::reader(const std::string& path, int busyMs) {
  // Taking the path's turn, a reader never opens while a check maps the index only to read it:
  // SQLite would share that mapping with the reader, and then with the process's writers.
  const Deadline deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(busyMs);
  StoreOpening opening(path, deadline);
  auto db = openReading(path, msUntil(deadline), false);
  db->setBusy(busyMs);
  return db;
}

// Every check reads through a connection that writes nothing, and closes it before the path's
// next opening: a file that is not the store is left byte for byte, its log and index included.
// It takes no lock of its own: SQLite's are the helper's only ones. A WAL file without a log,
// which no SQLite program has open (SQLite would make a log beside it to read it), and a file
// SQLite cannot read in place (a journal to play back, a log without its index) are read without
// SQLite's lock, and only count when nothing at the path changed meanwhile; otherwise the file is
// read again, as is one whose reading failed while something at the path changed. Returns whether
// the file holds no table.
bool SqliteDb::check(const std::string& path, const FileReading& file, std::string_view schema, Deadline deadline,
                     bool whole) {
  while (true) {
    const StoreLook before = lookAt(path);
    if (!before.file || before.file->file != file.file()) {
      throw StoreError("the store was replaced while it was opened: " + path);
    }
    const bool unchangeable = walHeader(file) && !before.log;
    SqliteDb checking(path, file.file(), uriOf(path, unchangeable ? kUnchangeable : kMakingNoIndex),
                      SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, true);
    checking.setBusy(msUntil(deadline));
    bool empty = false;
    bool locked = !unchangeable;  // read under SQLite's lock
    try {
      try {
        empty = checkTables(checking, schema, whole);
      } catch (const StoreError&) {
        const int code = sqlite3_extended_errcode(checking.db_);
        const bool replay = code == SQLITE_READONLY_ROLLBACK;
        const bool unindexed = (code & 0xff) == SQLITE_CANTOPEN && before.log && !before.index;
        if (!replay && !unindexed) throw;
        locked = false;
        empty = checkCopy(path, file, replay ? "-journal" : "-wal", schema, deadline, whole);
      }
    } catch (const StoreError&) {
      // Read while another program wrote it, or opened or closed it (taking its log and index
      // with it), the file may have looked damaged or unreadable: only a file that fails
      // unchanged is refused.
      if (lookAt(path) == before || msUntil(deadline) == 0) throw;
      continue;
    }
    if (locked) {
      if (fileAt(path) != file.file()) throw StoreError("the store was replaced while it was opened: " + path);
      return empty;
    }
    if (lookAt(path) == before) return empty;
    if (msUntil(deadline) == 0) throw StoreError("the store kept changing while it was checked: " + path);
  }
}

// A file made here, or found empty, is looked at and given the schema in one transaction that
// holds the write lock from the look to the commit, so no other program commits in between: a
// file without tables gets the store's; one whose tables are the store's (another helper or a
// contacts program set it up a moment earlier) is the store; anything else is not the store and
// is left as it was, its journal included.
void SqliteDb::setUp(SqliteDb& writer, std::string_view schema) {
  Transaction setup(writer, true);
  if (checkTables(writer, schema, true)) writer.exec(schema);
  setup.commit();
}

// Throws unless the store's tables are all there and, when `whole`, every page is sound; returns
// whether the file holds no table.
bool SqliteDb::checkTables(SqliteDb& db, std::string_view schema, bool whole) {
  const bool empty = tableCount(db) == 0;
  if (!empty) {
    requireOurTables(db, schema);
    if (whole) requireWhole(db);
  }
  return empty;
}

// A writer that died halfway through a commit left its journal beside the file, or a program
// left its log without the index: SQLite reads the file as it is only once the journal is played
// back or the log indexed, which writes beside it. So the file and that journal or log are copied
// to a private folder and the copy is checked there; the first connection that may write the file
// itself plays it back or indexes it, as any SQLite program does.
bool SqliteDb::checkCopy(const std::string& path, const FileReading& file, const std::string& suffix,
                         std::string_view schema, Deadline deadline, bool whole) {
  StoreCheckCopy copy(path, file, path + suffix, suffix);
  SqliteDb checking(copy.path(), storeFileAt(copy.path()), copy.path(), SQLITE_OPEN_READWRITE, false);
  checking.setBusy(msUntil(deadline));
  return checkTables(checking, schema, whole);
}

SqliteDb::SqliteDb(const std::string& path, std::string_view schema, int busyMs) {
  // Every wait of an opening, behind another opening or a lock, counts against one bound.
  const Deadline deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(busyMs);
  StoreOpening opening(path, deadline);
  MadeStoreFile made(path);
  const FileId file = storeFileAt(path);
  bool fresh = made.madeFile();
  // A file that passed here is not read whole again, but its tables are looked at: a database
  // another program copied over it in place is never written either.
  const FileReading* known = fresh ? nullptr : opening.passed(file);
  std::optional<FileReading> kept;  // the file to keep known as checked, unless it is already
  if (!known) {
    kept.emplace(path, false);
    if (!kept->valid() || kept->file() != file) {
      throw StoreError("the store was replaced while it was opened: " + path);
    }
  }
  if (!fresh) fresh = check(path, known ? *known : *kept, schema, deadline, !known);
  SqliteDb writer(path, file, path, SQLITE_OPEN_READWRITE, false);
  if (!writer.atPath()) throw StoreError("the store was replaced while it was opened: " + path);
  writer.setBusy(msUntil(deadline));
  const bool writable = sqlite3_db_readonly(writer.db_, "main") != 1;
  if (fresh) {
    if (!writable) throw StoreError("cannot write the store " + path);
    setUp(writer, schema);
  }
  // Only a file known to be the store gets its journal switched.
  std::string journal;
  if (writable) {
    try {
      journal = toRollbackJournal(writer);
    } catch (const StoreError&) {
      const bool denied = deniedWrite(writer);
      if (!denied && (sqlite3_errcode(writer.db_) & 0xff) != SQLITE_BUSY) throw;
      if (!denied) journal = "wal";
    }
  }
  if (journal.empty()) {
    if (fresh) throw StoreError("cannot write the store " + path);
    // The user may read the store but not write it: every write then fails, changing nothing,
    // and a write tries again to open it for writing.
    takeFrom(*openReading(path, msUntil(deadline), true));
    setBusy(busyMs);
    if (kept) opening.pass(std::move(*kept));
    return;
  }
  if (!writer.atPath()) throw StoreError("the store was replaced while it was opened: " + path);
  writer.exec("PRAGMA synchronous=NORMAL");
  writer.setBusy(busyMs);
  made.keep();
  takeFrom(writer);
  if (kept) opening.pass(std::move(*kept));
}

void SqliteDb::takeFrom(SqliteDb& other) {
  std::swap(db_, other.db_);
  std::swap(hold_, other.hold_);
  path_ = other.path_;
  file_ = other.file_;
  readOnly_ = other.readOnly_;
  busyMs_ = other.busyMs_;
  unchangeable_ = other.unchangeable_;
}

SqliteDb::SqliteDb(std::string_view schema) {
  if (sqlite3_open_v2(":memory:", &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    sqlite3_close(db_);
    throw StoreError("cannot open a database in memory");
  }
  try {
    exec(schema);
  } catch (...) {
    sqlite3_close(db_);
    throw;
  }
}

SqliteDb::~SqliteDb() {
  if (db_ && !atPath()) {
    // The path names another file now, and the -wal and -shm at the path may be its own:
    // closing neither removes them by name nor checkpoints whatever they hold into this file.
    int keep = 1;
    sqlite3_file_control(db_, "main", SQLITE_FCNTL_PERSIST_WAL, &keep);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  }
  sqlite3_close(db_);
}

bool SqliteDb::atPath() const {
  return path_.empty() || fileAt(path_) == file_;
}

void SqliteDb::setBusy(int busyMs) {
  busyMs_ = busyMs;
  sqlite3_busy_timeout(db_, busyMs);
}

bool SqliteDb::current() const {
  if (!atPath()) return false;
  // Read as unchangeable: until a program opens the file (making its log) or writes it.
  if (unchangeable_) return stampAt(path_) == unchangeable_ && !fileAt(path_ + "-wal");
  if (!readOnly_ || fileAt(path_ + "-wal")) return true;
  // A connection that only reads would make the log of a WAL file that has none, and could not
  // remove it again: it lets go of the file instead.
  FileReading header(path_, false);
  return !(header.valid() && header.file() == file_ && walHeader(header));
}

std::optional<int64_t> SqliteDb::dataVersion() {
  // In the path's turn: a reader that maps the index for the first time never meets a check
  // that maps it only to read it (see kOrdinary).
  std::optional<StoreOpening> turn;
  if (!path_.empty()) turn.emplace(path_, std::chrono::steady_clock::now() + std::chrono::milliseconds(busyMs_));
  if (!current()) return std::nullopt;
  Statement version(*this, "PRAGMA data_version");
  version.step();
  return version.integer(0);
}

// Whatever journal the store has now: another program may have switched it to WAL since it was
// opened, and then the commit is in a log. Without one this does nothing.
void SqliteDb::emptyLog() {
  // Best effort, without waiting: the log is shared with the program that kept the file in the
  // WAL journal, and what is left in it is emptied after the next write.
  sqlite3_busy_timeout(db_, 0);
  sqlite3_wal_checkpoint_v2(db_, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  sqlite3_busy_timeout(db_, busyMs_);
}

void SqliteDb::exec(std::string_view sql) {
  std::string text(sql);
  if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) fail("statement failed");
}

void SqliteDb::fail(std::string_view what) {
  // A write refused as read-only (the store, its log or its index): the next write opens the
  // store afresh.
  if ((sqlite3_errcode(db_) & 0xff) == SQLITE_READONLY) readOnly_ = true;
  throw StoreError(std::string(what) + ": " + sqlite3_errmsg(db_));
}

StoreConnection::StoreConnection(std::string path, std::string_view schema, int busyMs)
    : path_(std::move(path)), schema_(schema), busyMs_(busyMs) {}

SqliteDb& StoreConnection::current() {
  if (db_ && !db_->current()) db_.reset();  // lets go of the file it opened
  if (!db_) db_ = std::make_unique<SqliteDb>(path_, schema_, busyMs_);
  return *db_;
}

SqliteDb& StoreConnection::writable() {
  if (db_ && db_->readOnly()) db_.reset();  // the user may write it by now
  return current();
}

Statement::Statement(SqliteDb& db, std::string_view sql) : db_(db) {
  if (sqlite3_prepare_v2(db.handle(), sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) !=
      SQLITE_OK) {
    db.fail("cannot prepare a statement");
  }
}

Statement::~Statement() {
  sqlite3_finalize(stmt_);
}

Statement& Statement::bind(int index, std::string_view text) {
  if (sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) !=
      SQLITE_OK) {
    db_.fail("cannot bind a value");
  }
  return *this;
}

Statement& Statement::bind(int index, int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) db_.fail("cannot bind a value");
  return *this;
}

Statement& Statement::bind(int index, double value) {
  if (sqlite3_bind_double(stmt_, index, value) != SQLITE_OK) db_.fail("cannot bind a value");
  return *this;
}

Statement& Statement::bindNull(int index) {
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) db_.fail("cannot bind a value");
  return *this;
}

bool Statement::step() {
  int status = sqlite3_step(stmt_);
  if (status == SQLITE_ROW) return true;
  if (status == SQLITE_DONE) return false;
  db_.fail("store read or write failed");
}

void Statement::run() {
  while (step()) {
  }
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

bool Statement::isNull(int column) {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

std::string Statement::text(int column) {
  return std::string(view(column));
}

std::string_view Statement::view(int column) {
  const auto* bytes = sqlite3_column_text(stmt_, column);
  if (bytes == nullptr) return {};
  return std::string_view(reinterpret_cast<const char*>(bytes),
                          static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}

int64_t Statement::integer(int column) {
  return sqlite3_column_int64(stmt_, column);
}

double Statement::real(int column) {
  return sqlite3_column_double(stmt_, column);
}

Transaction::Transaction(SqliteDb& db, bool write) : db_(db), write_(write) {
  db_.exec(write ? "BEGIN IMMEDIATE" : "BEGIN");
  if (write && !db_.atPath()) {
    sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw StoreError("the store was replaced");
  }
}

Transaction::~Transaction() {
  if (open_) sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
  db_.exec("COMMIT");
  open_ = false;
  if (!write_) return;
  if (!db_.atPath()) throw StoreError("the store was replaced while it was written");
  db_.emptyLog();
}

}  // namespace vantle::platform
