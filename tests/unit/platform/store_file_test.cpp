// The stores' files as other programs see them: a store replaced underneath an open connection,
// files that are not the store, stores the user may only read, and what a failed open leaves.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>

#include "platform/calendar_store.h"
#include "platform/contact_store.h"
#include "temp_desktop.h"

namespace vantle::platform {
namespace {

namespace fs = std::filesystem;

constexpr const char* kContactsTable =
    "CREATE TABLE contacts (id TEXT NOT NULL UNIQUE, given TEXT NOT NULL DEFAULT '', family TEXT NOT NULL "
    "DEFAULT '', organization TEXT NOT NULL DEFAULT '', job_title TEXT NOT NULL DEFAULT '', phones TEXT NOT "
    "NULL DEFAULT '[]', emails TEXT NOT NULL DEFAULT '[]', note TEXT NOT NULL DEFAULT '', other TEXT NOT NULL "
    "DEFAULT '{}');";

// Runs `sql` on a connection of its own to `path`, as another program would (the file made
// when missing); false with the error printed when it fails.
bool outside(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  bool ok = sqlite3_open(path.c_str(), &db) == SQLITE_OK && sqlite3_busy_timeout(db, 5000) == SQLITE_OK &&
            sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  if (!ok) ADD_FAILURE() << path << ": " << sqlite3_errmsg(db);
  sqlite3_close(db);
  return ok;
}

// The given names of `path`'s contacts in row order, read as another program opens the file
// (which applies any log beside it).
std::vector<std::string> givenNames(const std::string& path) {
  std::vector<std::string> out;
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  sqlite3_stmt* rows = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT given FROM contacts ORDER BY rowid", -1, &rows, nullptr) == SQLITE_OK) {
    while (sqlite3_step(rows) == SQLITE_ROW) out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(rows, 0)));
  } else {
    out.push_back(std::string("error: ") + sqlite3_errmsg(db));
  }
  sqlite3_finalize(rows);
  sqlite3_close(db);
  return out;
}

std::vector<std::string> scanned(ContactStore& store) {
  std::vector<std::string> out;
  store.scan([&](const Contact& contact) {
    out.push_back(contact.givenName);
    return true;
  });
  return out;
}

// Every file of `folder` with its size and a hash of its bytes.
std::map<std::string, std::pair<size_t, size_t>> folderBytes(const std::string& folder) {
  std::map<std::string, std::pair<size_t, size_t>> out;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    out[entry.path().filename().string()] = {bytes.str().size(), std::hash<std::string>()(bytes.str())};
  }
  return out;
}

Contact named(const std::string& given) {
  Contact contact;
  contact.givenName = given;
  return contact;
}

class StoreFileTest : public ::testing::Test {
 protected:
  std::string path() { return contactStorePath(desktop.desktop()); }
  std::string folder() { return fs::path(path()).parent_path().string(); }
  // A store another program made beside the address book, holding one contact "Fresh".
  std::string newStore() {
    const std::string made = desktop.root() + "/new.db";
    outside(made, std::string(kContactsTable) + "INSERT INTO contacts (id, given) VALUES ('fresh', 'Fresh');");
    return made;
  }

  test_support::TempDesktop desktop{"store-file"};
};

TEST_F(StoreFileTest, AStoreReplacedUnderneathIsLetGoAndTheWriteLandsInTheNewOne) {
  const std::vector<std::pair<std::string, std::function<void(const std::string&)>>> replacements = {
      {"renamed over", [&](const std::string& made) { fs::rename(made, path()); }},
      {"removed, then moved in",
       [&](const std::string& made) {
         for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(path() + suffix);
         fs::rename(made, path());
       }},
  };
  for (const auto& [name, replace] : replacements) {
    SCOPED_TRACE(name);
    fs::remove_all(folder());
    auto store = openContactStore(desktop.desktop());
    store->add(named("First"));
    replace(newStore());
    store->add(named("Second"));
    // The helper sees the new store, and another program opening the path finds the write in
    // it and the new store's own row kept: no log of the old file is applied to it.
    EXPECT_EQ(scanned(*store), (std::vector<std::string>{"Fresh", "Second"}));
    EXPECT_EQ(givenNames(path()), (std::vector<std::string>{"Fresh", "Second"}));
    store.reset();
    EXPECT_EQ(givenNames(path()), (std::vector<std::string>{"Fresh", "Second"}));
  }
}

TEST_F(StoreFileTest, AnEventReadBeforeItsStoreWasReplacedChangesNoEventOfTheNewOne) {
  const std::string path = desktop.root() + "/calendar/calendar.db";
  auto store = openCalendarStore(desktop.desktop());
  outside(path, "INSERT INTO events (id, title) VALUES ('old', 'Old');");
  auto event = store->event("old");
  ASSERT_TRUE(event);
  // The new store holds another event in the same row.
  const std::string made = desktop.root() + "/new-calendar.db";
  outside(made,
          "CREATE TABLE sources (id TEXT, title TEXT); CREATE TABLE calendars (id TEXT, title TEXT, source TEXT, "
          "writable INTEGER, is_default INTEGER); CREATE TABLE events (id TEXT, calendar TEXT, title TEXT, "
          "start_us INTEGER, end_us INTEGER, all_day INTEGER NOT NULL DEFAULT 0, location TEXT, notes TEXT, "
          "time_zone TEXT, attendees TEXT NOT NULL DEFAULT '[]', alarms TEXT NOT NULL DEFAULT '[]', other TEXT); "
          "INSERT INTO events (id, title) VALUES ('other', 'Other');");
  fs::rename(made, path);
  event->title = "Changed";
  EXPECT_THROW(store->save(*event), StoreError);
  EXPECT_THROW(store->remove(*event), StoreError);
  EXPECT_EQ(store->event("other")->title, "Other");
}

TEST_F(StoreFileTest, AnotherProgramsDatabaseMovedInIsNeverWritten) {
  auto store = openContactStore(desktop.desktop());
  store->add(named("First"));
  const std::string foreign = desktop.root() + "/notes.db";
  outside(foreign, "CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('mine');");
  fs::rename(foreign, path());
  auto before = folderBytes(folder());
  EXPECT_THROW(store->add(named("Second")), StoreError);
  EXPECT_THROW(scanned(*store), StoreError);
  store.reset();
  auto after = folderBytes(folder());
  EXPECT_EQ(after["contacts.db"], before["contacts.db"]);
  // Nothing beside it holds a write of ours that SQLite would apply to it.
  EXPECT_EQ(after["contacts.db-wal"].first, 0u);
}

// A program that wrote a WAL database and died without closing it: its log and index stay.
void crashedWriter(const std::string& path) {
  pid_t child = ::fork();
  if (child == 0) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('a');",
                 nullptr, nullptr, nullptr);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
}

TEST_F(StoreFileTest, AFileThatIsNotTheStoreIsOnlyLookedAtOnCloseToo) {
  for (bool withIndex : {true, false}) {
    SCOPED_TRACE(withIndex ? "log and index" : "log alone");
    fs::remove_all(folder());
    fs::create_directories(folder());
    crashedWriter(path());
    ASSERT_TRUE(fs::exists(path() + "-wal"));
    if (!withIndex) fs::remove(path() + "-shm");
    const auto before = folderBytes(folder());
    EXPECT_THROW(openContactStore(desktop.desktop()), StoreError);
    EXPECT_EQ(folderBytes(folder()), before);
  }
}

// Runs `body` as an ordinary user when the test runs as root (who may write any file), in a
// child process; fails the test when the child fails.
void asOrdinaryUser(const std::function<void()>& body) {
  if (::geteuid() != 0) return body();
  pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    body();
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child failed: " << status;
}

TEST_F(StoreFileTest, AStoreTheUserMayOnlyReadIsReadAndNeverWritten) {
  struct Case {
    const char* name;
    const char* journal;
    mode_t file;
    mode_t folder;
  };
  for (const Case& c : {Case{"read-only file", "DELETE", 0444, 0700}, Case{"read-only folder", "DELETE", 0600, 0555},
                        Case{"read-only folder, WAL", "WAL", 0600, 0555}}) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder());
    fs::create_directories(folder());
    outside(path(), std::string("PRAGMA journal_mode=") + c.journal + ";" + kContactsTable +
                        "INSERT INTO contacts (id, given) VALUES ('ann', 'Ann');");
    for (std::string at = desktop.root(); at != "/tmp"; at = fs::path(at).parent_path().string()) {
      ::chmod(at.c_str(), 0755);
    }
    ASSERT_EQ(::chown(folder().c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(path().c_str(), 65534, 65534), 0);
    ::chmod(path().c_str(), c.file);
    ::chmod(folder().c_str(), c.folder);
    const auto before = folderBytes(folder());
    asOrdinaryUser([&] {
      auto store = openContactStore(desktop.desktop());
      EXPECT_EQ(scanned(*store), std::vector<std::string>{"Ann"});
      EXPECT_THROW(store->add(named("New")), StoreError);
      EXPECT_EQ(scanned(*store), std::vector<std::string>{"Ann"});
    });
    EXPECT_EQ(folderBytes(folder()), before);
    ::chmod(folder().c_str(), 0700);
  }
}

TEST_F(StoreFileTest, AStoreThatCannotBeSetUpLeavesNothingBehind) {
  const std::string made = desktop.root() + "/a/b/store.db";
  EXPECT_THROW(SqliteDb(made, "CREATE TABLE t (x); NOT SQL", 1000), StoreError);
  EXPECT_FALSE(fs::exists(desktop.root() + "/a"));
  // A folder that was there stays.
  fs::create_directories(desktop.root() + "/a");
  EXPECT_THROW(SqliteDb(made, "NOT SQL", 1000), StoreError);
  EXPECT_TRUE(fs::exists(desktop.root() + "/a"));
  EXPECT_FALSE(fs::exists(desktop.root() + "/a/b"));
}

TEST_F(StoreFileTest, TheChangeWatcherOnlyReads) {
  auto changes = contactStoreChanges(desktop.desktop());
  std::mutex mutex;
  std::condition_variable told;
  int notices = 0;
  uint64_t token = changes->addObserver([&] {
    std::lock_guard lock(mutex);
    ++notices;
    told.notify_all();
  });
  EXPECT_FALSE(fs::exists(path())) << "a missing store is not made by its watcher";
  // Another program makes its own database at the store's path, its table a moment later.
  fs::create_directories(folder());
  std::ofstream(path()).close();
  {
    std::unique_lock lock(mutex);
    EXPECT_TRUE(told.wait_for(lock, std::chrono::seconds(10), [&] { return notices > 0; }));
  }
  outside(path(), "CREATE TABLE notes (body TEXT);");
  changes->removeObserver(token);
  sqlite3* db = nullptr;
  sqlite3_open_v2(path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* rows = nullptr;
  std::set<std::string> tables;
  sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master", -1, &rows, nullptr);
  while (sqlite3_step(rows) == SQLITE_ROW) tables.emplace(reinterpret_cast<const char*>(sqlite3_column_text(rows, 0)));
  sqlite3_finalize(rows);
  sqlite3_close(db);
  EXPECT_EQ(tables, std::set<std::string>{"notes"});
  EXPECT_FALSE(fs::exists(path() + "-wal")) << "the file was switched to the WAL journal";
}

}  // namespace
}  // namespace vantle::platform
