#include "platform/sqlite_db.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/store_file_check.h"

namespace vantle::platform {
namespace {

constexpr int kLongestValue = 16 << 20;

// Makes every missing folder above `path` with mode 0700.
void makeFolders(const std::filesystem::path& folder) {
  std::filesystem::path built;
  for (const auto& part : folder) {
    built /= part;
    if (::mkdir(built.c_str(), 0700) != 0 && errno != EEXIST) {
      throw StoreError("cannot make the store's folder " + built.string());
    }
  }
}

// Makes an empty file with mode 0600; false when one is already there.
bool createEmpty(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    throw StoreError("cannot make the store " + path);
  }
  ::close(fd);
  return true;
}

}  // namespace

SqliteDb::SqliteDb(const std::string& path, std::string_view schema, int busyMs) {
  makeFolders(std::filesystem::path(path).parent_path());
  const bool made = createEmpty(path);
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    std::string text = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    throw StoreError("cannot open the store: " + text);
  }
  sqlite3_busy_timeout(db_, busyMs);
  sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, kLongestValue);
  try {
    // Every check reads; the first write (the journal mode) comes after them all.
    bool empty;
    {
      Statement tables(*this, "SELECT count(*) FROM sqlite_master");
      tables.step();
      empty = tables.integer(0) == 0;
    }
    if (!made && !empty) {
      requireOurTables(*this, schema);
      requireWhole(*this);
    }
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=NORMAL");
    if (made || empty) {
      Transaction setup(*this, true);
      exec(schema);
      setup.commit();
    }
  } catch (...) {
    sqlite3_close(db_);
    throw;
  }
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
  sqlite3_close(db_);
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

Transaction::Transaction(SqliteDb& db, bool write) : db_(db) {
  db_.exec(write ? "BEGIN IMMEDIATE" : "BEGIN");
}

Transaction::~Transaction() {
  if (open_) sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
  db_.exec("COMMIT");
  open_ = false;
}

}  // namespace vantle::platform
