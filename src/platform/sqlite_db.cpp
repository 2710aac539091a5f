#include "platform/sqlite_db.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <utility>
#include <vector>

#include "platform/sqlite_read_lock.h"
#include "platform/store_file_check.h"

namespace vantle::platform {
namespace {

constexpr int kLongestValue = 16 << 20;

// What opening a missing store made: its folders (mode 0700) and its empty file (mode 0600).
// Unless kept, they are removed again, so a store that could not be set up leaves nothing.
class MadeFiles {
 public:
  explicit MadeFiles(const std::string& path) : path_(path) {
    std::filesystem::path built;
    for (const auto& part : std::filesystem::path(path).parent_path()) {
      built /= part;
      if (::mkdir(built.c_str(), 0700) == 0) {
        folders_.push_back(built.string());
      } else if (errno != EEXIST) {
        throw StoreError("cannot make the store's folder " + built.string());
      }
    }
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      if (errno != EEXIST) throw StoreError("cannot make the store " + path);
      return;
    }
    ::close(fd);
    file_ = fileAt(path);
  }
  ~MadeFiles() {
    if (kept_) return;
    // Only the file made here: one put in its place meanwhile is another program's.
    if (file_ && fileAt(path_) == file_) ::unlink(path_.c_str());
    for (auto folder = folders_.rbegin(); folder != folders_.rend(); ++folder) ::rmdir(folder->c_str());
  }
  MadeFiles(const MadeFiles&) = delete;
  MadeFiles& operator=(const MadeFiles&) = delete;

  bool madeFile() const { return file_.has_value(); }
  void keep() { kept_ = true; }

 private:
  const std::string path_;
  std::vector<std::string> folders_;
  std::optional<FileId> file_;
  bool kept_ = false;
};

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

// A reading connection to `path`: through SQLite's locks and the file's log and index when it
// has them, made and written by nobody here (an index is only read); or, `unchangeable`, as a
// file nobody changes, which takes no lock and reads no log.
sqlite3* connectReading(const std::string& path, bool unchangeable) {
  return connect(uriOf(path, unchangeable ? "immutable=1" : "mode=ro&readonly_shm=1"),
                 SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
}

// Whether SQLite's reader would have to make a log beside the file to read it: its header
// names the WAL journal and no log is there, so no program has it open.
bool walWithoutLog(const SqliteReadLock& lock, const std::string& path) {
  return lock.walHeader() && !fileAt(path + "-wal");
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

std::optional<FileId> fileAt(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

FileId storeFileAt(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) throw StoreError("the store is missing: " + path);
  // Opening a FIFO or a device could wait for ever; a link may lead anywhere.
  if (!S_ISREG(st.st_mode)) throw StoreError("the store is not a regular file: " + path);
  return FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

SqliteDb::SqliteDb(sqlite3* db, std::string path, FileId file, bool readOnly)
    : db_(db), path_(std::move(path)), file_(file), readOnly_(readOnly) {
  sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, kLongestValue);
}

std::unique_ptr<SqliteDb> SqliteDb::openReading(const std::string& path, int busyMs, bool unchangeableWhenNoLog) {
  const FileId file = storeFileAt(path);
  auto lock = std::make_unique<SqliteReadLock>(path, file, busyMs);
  const bool unchangeable = walWithoutLog(*lock, path);
  if (unchangeable && !unchangeableWhenNoLog) throw StoreError("the store is not open for reading: " + path);
  std::unique_ptr<SqliteDb> db(new SqliteDb(connectReading(path, unchangeable), path, file, true));
  db->setBusy(busyMs);
  tableCount(*db);
  if (fileAt(path) != file) throw StoreError("the store was replaced while it was opened: " + path);
  // A reading that takes no lock holds this one while it lives; SQLite's own locks hold the other.
  if (unchangeable) db->unchangeable_ = std::move(lock);
  return db;
}

std::unique_ptr<SqliteDb> SqliteDb::reader(const std::string& path, int busyMs) {
  return openReading(path, busyMs, false);
}

// Every check reads under a reader's lock through a connection that writes nothing, and closes
// it: a file that is not the store is left byte for byte, its log and index included. A WAL file
// without a log is read as unchangeable, and read again through its log when a program opened it
// meanwhile. Returns whether the file holds no table.
bool SqliteDb::check(const std::string& path, FileId file, std::string_view schema, int busyMs) {
  SqliteReadLock lock(path, file, busyMs);
  for (int reading = 0;; ++reading) {
    const bool unchangeable = reading == 0 && walWithoutLog(lock, path);
    SqliteDb checking(connectReading(path, unchangeable), path, file, true);
    checking.setBusy(busyMs);
    int64_t tables = 0;
    try {
      tables = tableCount(checking);
    } catch (const StoreError&) {
      if (sqlite3_extended_errcode(checking.db_) != SQLITE_READONLY_ROLLBACK) throw;
      return checkPlayedBack(lock, path, schema, busyMs);
    }
    if (tables != 0) checkTables(checking, schema);
    if (!unchangeable || !fileAt(path + "-wal")) return tables == 0;
  }
}

void SqliteDb::checkTables(SqliteDb& db, std::string_view schema) {
  requireOurTables(db, schema);
  requireWhole(db);
}

// A writer that died halfway through a commit left its journal beside the file: the file reads
// as it was before that write only once the journal is played back, which writes the file. So
// the file and its journal are copied to a private folder and played back there, and the copy is
// checked; the first connection that may write the file itself plays it back. The caller's
// reader's lock keeps both as they are meanwhile.
bool SqliteDb::checkPlayedBack(const SqliteReadLock& lock, const std::string& path, std::string_view schema,
                               int busyMs) {
  namespace fs = std::filesystem;
  std::string folder = (fs::temp_directory_path() / "vantle-store-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) throw StoreError("cannot make a folder to check the store in");
  struct Removed {
    ~Removed() {
      std::error_code ignored;
      fs::remove_all(folder, ignored);
    }
    const std::string& folder;
  } removed{folder};
  const std::string copy = folder + "/store.db";
  lock.copyTo(copy);
  copyRegularFile(path + "-journal", copy + "-journal");
  SqliteDb checking(connect(copy, SQLITE_OPEN_READWRITE), copy, storeFileAt(copy), false);
  checking.setBusy(busyMs);
  const bool empty = tableCount(checking) == 0;
  if (!empty) checkTables(checking, schema);
  return empty;
}

SqliteDb::SqliteDb(const std::string& path, std::string_view schema, int busyMs) {
  StoreOpening opening(path);
  MadeFiles made(path);
  const FileId file = storeFileAt(path);
  bool fresh = made.madeFile();
  if (!fresh && !opening.passed(file)) fresh = check(path, file, schema, busyMs);
  SqliteDb writer(connect(path, SQLITE_OPEN_READWRITE), path, file, false);
  if (!writer.atPath()) throw StoreError("the store was replaced while it was opened: " + path);
  writer.setBusy(busyMs);
  std::string journal;
  if (sqlite3_db_readonly(writer.db_, "main") != 1) {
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
    takeFrom(*openReading(path, busyMs, true));
    checked_ = opening.pass(file);
    return;
  }
  writer.wal_ = journal == "wal";
  tableCount(writer);
  if (!writer.atPath()) throw StoreError("the store was replaced while it was opened: " + path);
  writer.exec("PRAGMA synchronous=NORMAL");
  if (fresh) {
    Transaction setup(writer, true);
    writer.exec(schema);
    setup.commit();
  }
  made.keep();
  takeFrom(writer);
  checked_ = opening.pass(file);
}

void SqliteDb::takeFrom(SqliteDb& other) {
  std::swap(db_, other.db_);
  path_ = other.path_;
  file_ = other.file_;
  readOnly_ = other.readOnly_;
  wal_ = other.wal_;
  busyMs_ = other.busyMs_;
  unchangeable_ = std::move(other.unchangeable_);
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
  return atPath() && !(unchangeable_ && fileAt(path_ + "-wal"));
}

void SqliteDb::emptyLog() {
  if (!wal_) return;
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

int64_t SqliteDb::dataVersion() {
  Statement version(*this, "PRAGMA data_version");
  version.step();
  return version.integer(0);
}

void SqliteDb::fail(std::string_view what) {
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
