#include "platform/sqlite_db.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <utility>
#include <vector>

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

// Switches the store to the WAL journal; false when the user may not write it (a read-only
// file, or a folder where the log cannot be made). Throws StoreError for any other failure.
bool switchToWal(SqliteDb& db) {
  if (sqlite3_db_readonly(db.handle(), "main") == 1) return false;
  try {
    Statement mode(db, "PRAGMA journal_mode=WAL");
    return mode.step() && mode.view(0) == "wal";
  } catch (const StoreError&) {
    const int code = sqlite3_errcode(db.handle()) & 0xff;
    if (code == SQLITE_READONLY || code == SQLITE_CANTOPEN || code == SQLITE_PERM) return false;
    throw;
  }
}

}  // namespace

std::optional<FileId> fileAt(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

SqliteDb::SqliteDb(sqlite3* db, std::string path, FileId file, bool readOnly)
    : db_(db), path_(std::move(path)), file_(file), readOnly_(readOnly) {}

// The ways are tried in turn: SQLite's shared-memory index only read; no index at all, when
// there is no log it would describe; and (unless `touchNothing`, first) a reader that may make
// the index and an empty log, as any reader of a WAL database does.
std::unique_ptr<SqliteDb> SqliteDb::openReading(const std::string& path, int busyMs, bool touchNothing) {
  const std::optional<FileId> file = fileAt(path);
  if (!file) throw StoreError("the store is missing: " + path);
  std::vector<std::string> ways = {uriOf(path, "mode=ro&readonly_shm=1")};
  if (!fileAt(path + "-wal")) ways.push_back(uriOf(path, "immutable=1"));
  if (!touchNothing) ways.insert(ways.begin(), uriOf(path, "mode=ro"));
  std::optional<StoreError> last;
  for (const auto& way : ways) {
    std::unique_ptr<SqliteDb> db(
        new SqliteDb(connect(way, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI), path, *file, true));
    sqlite3_busy_timeout(db->db_, busyMs);
    sqlite3_limit(db->db_, SQLITE_LIMIT_LENGTH, kLongestValue);
    try {
      tableCount(*db);
    } catch (const StoreError& error) {
      last = error;
      continue;
    }
    if (fileAt(path) != file) throw StoreError("the store was replaced while it was opened: " + path);
    return db;
  }
  throw *last;
}

std::unique_ptr<SqliteDb> SqliteDb::reader(const std::string& path, int busyMs) {
  return openReading(path, busyMs, false);
}

SqliteDb::SqliteDb(const std::string& path, std::string_view schema, int busyMs) {
  MadeFiles made(path);
  const std::optional<FileId> file = fileAt(path);
  if (!file) throw StoreError("the store went while it was opened: " + path);
  bool fresh = made.madeFile();
  if (!fresh) {
    // Every check reads through a connection that writes nothing, and closes it: a file that
    // is not the store is left byte for byte, its log and index included.
    auto checking = openReading(path, busyMs, true);
    fresh = tableCount(*checking) == 0;
    if (!fresh) {
      requireOurTables(*checking, schema);
      requireWhole(*checking);
    }
  }
  SqliteDb writer(connect(path, SQLITE_OPEN_READWRITE), path, *file, false);
  if (!writer.atPath()) throw StoreError("the store was replaced while it was opened: " + path);
  sqlite3_busy_timeout(writer.db_, busyMs);
  sqlite3_limit(writer.db_, SQLITE_LIMIT_LENGTH, kLongestValue);
  if (!switchToWal(writer)) {
    if (fresh) throw StoreError("cannot write the store " + path);
    // The user may read the store but not write it: every write then fails, changing nothing.
    takeFrom(*reader(path, busyMs));
    return;
  }
  // A read opens the log by its name; it is this file's only if the path still names the file.
  tableCount(writer);
  if (!writer.atPath()) throw StoreError("the store was replaced while it was opened: " + path);
  writer.logOurs_ = true;
  writer.exec("PRAGMA synchronous=NORMAL");
  if (fresh) {
    Transaction setup(writer, true);
    writer.exec(schema);
    setup.commit();
  }
  made.keep();
  takeFrom(writer);
}

void SqliteDb::takeFrom(SqliteDb& other) {
  std::swap(db_, other.db_);
  path_ = other.path_;
  file_ = other.file_;
  readOnly_ = other.readOnly_;
  logOurs_ = other.logOurs_;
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
  if (db_ && !readOnly_ && !atPath()) {
    // The path names another file now. Closing would remove the -wal and -shm at the path by
    // name, which may be the new file's: keep them. SQLite would apply a log left beside the
    // new file to it: empty the log into the file this connection opened, when the log is
    // this connection's own; else do not touch it.
    int keep = 1;
    sqlite3_file_control(db_, "main", SQLITE_FCNTL_PERSIST_WAL, &keep);
    if (logOurs_) {
      sqlite3_exec(db_, "PRAGMA journal_size_limit=0", nullptr, nullptr, nullptr);
      sqlite3_exec(db_, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    } else {
      sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    }
  }
  sqlite3_close(db_);
}

bool SqliteDb::atPath() const {
  return path_.empty() || fileAt(path_) == file_;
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
  if (db_ && !db_->atPath()) db_.reset();  // lets go of the file it opened
  if (!db_) db_ = std::make_unique<SqliteDb>(path_, schema_, busyMs_);
  return *db_;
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
  if (write_ && !db_.atPath()) throw StoreError("the store was replaced while it was written");
}

}  // namespace vantle::platform
