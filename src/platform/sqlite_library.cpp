// The SQLite entry points the stores call, bound to the system's library the first time one is
// called, so a helper that never opens a store does not load it (nor pay its relocations at
// start). The program links no SQLite: these definitions are what its calls reach. Each forwards
// to the library's own function, found in the library's handle so it can never find itself.
//
// A store call not listed here fails to link; add it beside the others.
#include <dlfcn.h>
#include <sqlite3.h>

#include <cstdarg>

namespace {

// The library, loaded once; null when it cannot be loaded.
void* library() {
  static void* const handle = dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_LOCAL);
  return handle;
}

// `name` in the library; null when the library cannot be loaded.
void* real(const char* name) {
  void* handle = library();
  return handle ? dlsym(handle, name) : nullptr;
}

template <typename Function>
Function bind(const char* name) {
  return reinterpret_cast<Function>(real(name));
}

}  // namespace

// Every other call needs a connection or a statement, which only an open that found the
// library gives: the open is the one call that checks.
#define VANTLE_SQLITE_REAL(name) static const auto name##_real = bind<decltype(&::name)>(#name)

extern "C" {

int sqlite3_open_v2(const char* file, sqlite3** db, int flags, const char* vfs) {
  VANTLE_SQLITE_REAL(sqlite3_open_v2);
  if (!sqlite3_open_v2_real) {
    *db = nullptr;
    return SQLITE_CANTOPEN;
  }
  return sqlite3_open_v2_real(file, db, flags, vfs);
}

int sqlite3_close(sqlite3* db) {
  if (!db) return SQLITE_OK;
  VANTLE_SQLITE_REAL(sqlite3_close);
  return sqlite3_close_real(db);
}

const char* sqlite3_errmsg(sqlite3* db) {
  VANTLE_SQLITE_REAL(sqlite3_errmsg);
  if (!sqlite3_errmsg_real) return "the SQLite library cannot be loaded";
  return sqlite3_errmsg_real(db);
}

int sqlite3_busy_timeout(sqlite3* db, int ms) {
  VANTLE_SQLITE_REAL(sqlite3_busy_timeout);
  return sqlite3_busy_timeout_real(db, ms);
}

int sqlite3_limit(sqlite3* db, int id, int value) {
  VANTLE_SQLITE_REAL(sqlite3_limit);
  return sqlite3_limit_real(db, id, value);
}

int sqlite3_errcode(sqlite3* db) {
  VANTLE_SQLITE_REAL(sqlite3_errcode);
  return sqlite3_errcode_real(db);
}

int sqlite3_extended_errcode(sqlite3* db) {
  VANTLE_SQLITE_REAL(sqlite3_extended_errcode);
  return sqlite3_extended_errcode_real(db);
}

int sqlite3_db_readonly(sqlite3* db, const char* name) {
  VANTLE_SQLITE_REAL(sqlite3_db_readonly);
  return sqlite3_db_readonly_real(db, name);
}

int sqlite3_wal_checkpoint_v2(sqlite3* db, const char* name, int mode, int* logFrames, int* copiedFrames) {
  VANTLE_SQLITE_REAL(sqlite3_wal_checkpoint_v2);
  return sqlite3_wal_checkpoint_v2_real(db, name, mode, logFrames, copiedFrames);
}

int sqlite3_file_control(sqlite3* db, const char* name, int op, void* argument) {
  VANTLE_SQLITE_REAL(sqlite3_file_control);
  return sqlite3_file_control_real(db, name, op, argument);
}

// Only the settings that take an int and an int* (SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE and its
// kind): the arguments are passed on as those two.
int sqlite3_db_config(sqlite3* db, int op, ...) {
  VANTLE_SQLITE_REAL(sqlite3_db_config);
  va_list arguments;
  va_start(arguments, op);
  const int value = va_arg(arguments, int);
  int* const result = va_arg(arguments, int*);
  va_end(arguments);
  return sqlite3_db_config_real(db, op, value, result);
}

int sqlite3_exec(sqlite3* db, const char* sql, int (*callback)(void*, int, char**, char**), void* context,
                 char** error) {
  VANTLE_SQLITE_REAL(sqlite3_exec);
  return sqlite3_exec_real(db, sql, callback, context, error);
}

int sqlite3_prepare_v2(sqlite3* db, const char* sql, int bytes, sqlite3_stmt** statement, const char** tail) {
  VANTLE_SQLITE_REAL(sqlite3_prepare_v2);
  return sqlite3_prepare_v2_real(db, sql, bytes, statement, tail);
}

int sqlite3_changes(sqlite3* db) {
  VANTLE_SQLITE_REAL(sqlite3_changes);
  return sqlite3_changes_real(db);
}

sqlite3_int64 sqlite3_last_insert_rowid(sqlite3* db) {
  VANTLE_SQLITE_REAL(sqlite3_last_insert_rowid);
  return sqlite3_last_insert_rowid_real(db);
}

int sqlite3_step(sqlite3_stmt* statement) {
  VANTLE_SQLITE_REAL(sqlite3_step);
  return sqlite3_step_real(statement);
}

int sqlite3_reset(sqlite3_stmt* statement) {
  VANTLE_SQLITE_REAL(sqlite3_reset);
  return sqlite3_reset_real(statement);
}

int sqlite3_finalize(sqlite3_stmt* statement) {
  if (!statement) return SQLITE_OK;
  VANTLE_SQLITE_REAL(sqlite3_finalize);
  return sqlite3_finalize_real(statement);
}

int sqlite3_clear_bindings(sqlite3_stmt* statement) {
  VANTLE_SQLITE_REAL(sqlite3_clear_bindings);
  return sqlite3_clear_bindings_real(statement);
}

int sqlite3_bind_null(sqlite3_stmt* statement, int index) {
  VANTLE_SQLITE_REAL(sqlite3_bind_null);
  return sqlite3_bind_null_real(statement, index);
}

int sqlite3_bind_int64(sqlite3_stmt* statement, int index, sqlite3_int64 value) {
  VANTLE_SQLITE_REAL(sqlite3_bind_int64);
  return sqlite3_bind_int64_real(statement, index, value);
}

int sqlite3_bind_double(sqlite3_stmt* statement, int index, double value) {
  VANTLE_SQLITE_REAL(sqlite3_bind_double);
  return sqlite3_bind_double_real(statement, index, value);
}

int sqlite3_bind_text64(sqlite3_stmt* statement, int index, const char* text, sqlite3_uint64 bytes,
                        void (*destructor)(void*), unsigned char encoding) {
  VANTLE_SQLITE_REAL(sqlite3_bind_text64);
  return sqlite3_bind_text64_real(statement, index, text, bytes, destructor, encoding);
}

int sqlite3_column_type(sqlite3_stmt* statement, int column) {
  VANTLE_SQLITE_REAL(sqlite3_column_type);
  return sqlite3_column_type_real(statement, column);
}

sqlite3_int64 sqlite3_column_int64(sqlite3_stmt* statement, int column) {
  VANTLE_SQLITE_REAL(sqlite3_column_int64);
  return sqlite3_column_int64_real(statement, column);
}

double sqlite3_column_double(sqlite3_stmt* statement, int column) {
  VANTLE_SQLITE_REAL(sqlite3_column_double);
  return sqlite3_column_double_real(statement, column);
}

const unsigned char* sqlite3_column_text(sqlite3_stmt* statement, int column) {
  VANTLE_SQLITE_REAL(sqlite3_column_text);
  return sqlite3_column_text_real(statement, column);
}

int sqlite3_column_bytes(sqlite3_stmt* statement, int column) {
  VANTLE_SQLITE_REAL(sqlite3_column_bytes);
  return sqlite3_column_bytes_real(statement, column);
}

}  // extern "C"
