// The stores' files as other programs see them: a store replaced underneath an open connection,
// files that are not the store, stores the user may only read, and what a failed open leaves.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "platform/calendar_store.h"
#include "platform/contact_store.h"
#include "platform/file_read.h"
#include "platform/made_store_file.h"
#include "platform/sqlite_db.h"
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

// The names in `path`'s schema (tables and their indexes), read without writing anything.
std::set<std::string> tablesOf(const std::string& path) {
  std::set<std::string> out;
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* rows = nullptr;
  sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master", -1, &rows, nullptr);
  while (sqlite3_step(rows) == SQLITE_ROW) out.emplace(reinterpret_cast<const char*>(sqlite3_column_text(rows, 0)));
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
  std::string newStore(const std::string& journal = "DELETE") {
    const std::string made = desktop.root() + "/new.db";
    outside(made, "PRAGMA journal_mode=" + journal + ";" + kContactsTable +
                      "INSERT INTO contacts (id, given) VALUES ('fresh', 'Fresh');");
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

// Another program replaces the store while the helper holds it open and is idle: whatever that
// program and others then read or write of the new file is theirs, before the helper's next use
// and after, whichever journal either file was in.
TEST_F(StoreFileTest, AStoreReplacedWhileTheHelperIsIdleKeepsTheNewFilesRows) {
  for (const char* oldJournal : {"DELETE", "WAL"}) {
    for (const char* newJournal : {"DELETE", "WAL"}) {
      SCOPED_TRACE(std::string(oldJournal) + " replaced by " + newJournal);
      fs::remove_all(folder());
      fs::create_directories(folder());
      outside(path(), std::string("PRAGMA journal_mode=") + oldJournal + ";" + kContactsTable +
                          "INSERT INTO contacts (id, given) VALUES ('ann', 'Ann');");
      auto store = openContactStore(desktop.desktop());
      store->add(named("First"));
      fs::rename(newStore(newJournal), path());
      EXPECT_EQ(givenNames(path()), std::vector<std::string>{"Fresh"});
      outside(path(), "INSERT INTO contacts (id, given) VALUES ('other', 'Other');");
      EXPECT_EQ(givenNames(path()), (std::vector<std::string>{"Fresh", "Other"}));
      store->add(named("Second"));
      store.reset();
      EXPECT_EQ(givenNames(path()), (std::vector<std::string>{"Fresh", "Other", "Second"}));
    }
  }
}

// A program that holds the store open in the WAL journal keeps it there; the helper's writes
// leave nothing in the log, and neither the open nor a write waits for that program.
TEST_F(StoreFileTest, AStoreAnotherProgramHoldsInTheWalJournalHasItsLogEmptiedAfterEachWrite) {
  fs::create_directories(folder());
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path().c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other,
                         (std::string("PRAGMA journal_mode=WAL;") + kContactsTable +
                          "INSERT INTO contacts (id, given) VALUES ('ann', 'Ann');")
                             .c_str(),
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  const auto began = std::chrono::steady_clock::now();
  auto store = openContactStore(desktop.desktop());
  store->add(named("First"));
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(2));
  EXPECT_EQ(fs::file_size(path() + "-wal"), 0u);
  sqlite3_close(other);
  EXPECT_EQ(givenNames(path()), (std::vector<std::string>{"Ann", "First"}));
}

// A program switches the store to the WAL journal after the helper opened it, and keeps it open
// there: each of the helper's writes is still emptied from the log into the file.
TEST_F(StoreFileTest, AStoreSwitchedToTheWalJournalAfterItWasOpenedHasItsLogEmptiedAfterEachWrite) {
  auto store = openContactStore(desktop.desktop());
  store->add(named("First"));
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path().c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "PRAGMA journal_mode=WAL; SELECT count(*) FROM contacts", nullptr, nullptr, nullptr),
            SQLITE_OK);
  store->add(named("Second"));
  ASSERT_TRUE(fs::exists(path() + "-wal"));
  EXPECT_EQ(fs::file_size(path() + "-wal"), 0u);
  sqlite3_close(other);
  EXPECT_EQ(givenNames(path()), (std::vector<std::string>{"First", "Second"}));
}

// Whether another program may commit to `path` now, without waiting. It runs in a fresh
// process: a forked one would share this process's record of its SQLite locks.
bool anotherProgramMayCommit(const std::string& path) {
  static const char* const kScript =
      "import sqlite3, sys\n"
      "db = sqlite3.connect(sys.argv[1], timeout=0, isolation_level=None)\n"
      "try:\n"
      "    db.execute('BEGIN IMMEDIATE')\n"
      "    db.execute('CREATE TABLE IF NOT EXISTS probe (x)')\n"
      "    db.execute('INSERT INTO probe VALUES (1)')\n"
      "    db.execute('COMMIT')\n"
      "except sqlite3.OperationalError:\n"
      "    sys.exit(3)\n";
  pid_t child = ::fork();
  if (child == 0) {
    ::execlp("python3", "python3", "-c", kScript, path.c_str(), nullptr);
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 3)) << status;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A read or a write of the helper under way keeps SQLite's lock on the store while the rest of
// the helper opens the file beside it (the change watcher, a check, a file read): no other
// program commits under it.
TEST_F(StoreFileTest, AReadOrWriteUnderWayKeepsItsLockWhileTheStoreIsOpenedBeside) {
  const std::string schema = kContactsTable;
  struct Case {
    const char* name;
    bool writeUnderWay;
    bool holdByReader;  // the read under way is the watcher's; else the store's own connection
    std::function<void(const std::string&)> beside;
  };
  const auto reader = [](const std::string& at) { SqliteDb::reader(at, 5000); };
  const auto check = [&](const std::string& at) { SqliteDb(at, schema, 5000); };
  const auto fileRead = [](const std::string& at) { EXPECT_TRUE(readRegularFile(at, 1 << 20)); };
  for (const Case& c : {Case{"write, then the watcher opens", true, false, reader},
                        Case{"write, then a file read", true, false, fileRead},
                        Case{"read, then the watcher opens", false, false, reader},
                        Case{"the watcher's read, then a first opening checks", false, true, check},
                        Case{"the watcher's read, then a file read", false, true, fileRead}}) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder());
    fs::create_directories(folder());
    outside(path(), schema + "INSERT INTO contacts (id, given) VALUES ('ann', 'Ann');");
    {
      std::unique_ptr<SqliteDb> held = c.holdByReader ? SqliteDb::reader(path(), 5000)
                                                      : std::make_unique<SqliteDb>(path(), schema, 5000);
      Transaction underWay(*held, c.writeUnderWay);
      Statement row(*held, "SELECT given FROM contacts");
      ASSERT_TRUE(row.step());
      ASSERT_FALSE(anotherProgramMayCommit(path()));
      c.beside(path());
      EXPECT_FALSE(anotherProgramMayCommit(path()));
    }
    EXPECT_TRUE(anotherProgramMayCommit(path()));
  }
}

// Runs `body` in a child process and fails the test when it fails or has not ended within
// `seconds` (it is then killed): a store that waits for ever must not hang the suite.
void endsWithin(int seconds, const std::function<void()>& body) {
  pid_t child = ::fork();
  if (child == 0) {
    body();
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      ADD_FAILURE() << "still waiting after " << seconds << " s";
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child failed: " << status;
}

TEST_F(StoreFileTest, AStorePathThatIsNoRegularFileFailsAtOnceAndIsServedOnceMended) {
  endsWithin(20, [&] {
    auto store = openContactStore(desktop.desktop());
    store->add(named("First"));
    fs::remove(path());
    ASSERT_EQ(::mkfifo(path().c_str(), 0600), 0);
    EXPECT_THROW(openContactStore(desktop.desktop()), StoreError);
    EXPECT_THROW(scanned(*store), StoreError);
    EXPECT_THROW(store->add(named("Second")), StoreError);
    // The watcher looks at it too, and neither waits on it.
    auto changes = contactStoreChanges(desktop.desktop());
    changes->removeObserver(changes->addObserver([] {}));
    fs::remove(path());
    store->add(named("Third"));
    EXPECT_EQ(scanned(*store), std::vector<std::string>{"Third"});
  });
}

TEST_F(StoreFileTest, ReadsThatOpenTheStoreTogetherAllSucceed) {
  for (const char* journal : {"DELETE", "WAL"}) {
    SCOPED_TRACE(journal);
    for (int round = 0; round < 20; ++round) {
      fs::remove_all(folder());
      fs::create_directories(folder());
      outside(path(), std::string("PRAGMA journal_mode=") + journal + ";" + kContactsTable +
                          "INSERT INTO contacts (id, given) VALUES ('ann', 'Ann');");
      constexpr int kReaders = 6;
      std::barrier start(kReaders);
      std::atomic<int> failed = 0;
      std::vector<std::thread> readers;
      for (int i = 0; i < kReaders; ++i) {
        readers.emplace_back([&] {
          start.arrive_and_wait();
          try {
            if (scanned(*openContactStore(desktop.desktop())) != std::vector<std::string>{"Ann"}) ++failed;
          } catch (const StoreError&) {
            ++failed;
          }
        });
      }
      for (auto& reader : readers) reader.join();
      EXPECT_EQ(failed, 0) << "round " << round;
    }
  }
}

// Another process holds the store for writing when the helper first needs it: one wait of the
// store's 5 s for every opening, then a failure, and the store is served once it is let go.
TEST_F(StoreFileTest, AStoreLockedAtItsFirstCheckIsWaitedForOnce) {
  fs::create_directories(folder());
  outside(path(), std::string(kContactsTable) + "INSERT INTO contacts (id, given) VALUES ('ann', 'Ann');");
  int held[2], release[2];
  ASSERT_EQ(::pipe(held), 0);
  ASSERT_EQ(::pipe(release), 0);
  pid_t child = ::fork();
  if (child == 0) {
    ::close(release[1]);
    sqlite3* db = nullptr;
    sqlite3_open(path().c_str(), &db);
    sqlite3_exec(db, "BEGIN EXCLUSIVE; UPDATE contacts SET given = 'Half'", nullptr, nullptr, nullptr);
    char byte = 1;
    (void)!::write(held[1], &byte, 1);
    (void)!::read(release[0], &byte, 1);  // until the test lets go
    ::_exit(0);
  }
  char byte = 0;
  ASSERT_EQ(::read(held[0], &byte, 1), 1);
  // Two openings at once: the second waits behind the first, within the same bound.
  const auto began = std::chrono::steady_clock::now();
  std::vector<std::chrono::steady_clock::duration> waited(2);
  std::vector<std::thread> openings;
  for (auto& each : waited) {
    openings.emplace_back([&] {
      EXPECT_THROW(openContactStore(desktop.desktop()), StoreError);
      each = std::chrono::steady_clock::now() - began;
    });
  }
  for (auto& opening : openings) opening.join();
  for (const auto& each : waited) {
    EXPECT_GE(each, std::chrono::milliseconds(4900));
    EXPECT_LT(each, std::chrono::milliseconds(7000));
  }
  ::close(release[1]);
  ::waitpid(child, nullptr, 0);
  ::close(held[0]);
  ::close(held[1]);
  ::close(release[0]);
  EXPECT_EQ(scanned(*openContactStore(desktop.desktop())), std::vector<std::string>{"Ann"});
}

// A writer killed halfway through its commit leaves its journal beside the store: the store is
// read as it was before that write, and written again. The check reads a private copy.
TEST_F(StoreFileTest, AStoreAWriterDiedWritingIsPlayedBackAndServed) {
  // Made by another program, so that the helper checks it first.
  fs::create_directories(folder());
  std::string rows = kContactsTable;
  for (int i = 0; i < 200; ++i) {
    rows += "INSERT INTO contacts (id, given) VALUES ('" + std::to_string(i) + "', 'Ann" + std::string(200, 'x') + "');";
  }
  outside(path(), rows);
  pid_t child = ::fork();
  if (child == 0) {
    sqlite3* db = nullptr;
    sqlite3_open(path().c_str(), &db);
    // A cache of two pages sends changed pages to the file before the commit.
    sqlite3_exec(db, "PRAGMA cache_size=2; BEGIN; UPDATE contacts SET given = 'Half'", nullptr, nullptr, nullptr);
    ::_exit(0);
  }
  ::waitpid(child, nullptr, 0);
  ASSERT_TRUE(fs::exists(path() + "-journal"));
  // The copy that is checked lies beside the store, not in a shared folder: a folder a check of
  // a killed process left there goes, one a check under way holds stays.
  const std::string left = folder() + "/.contacts.db-check-left";
  const std::string busy = folder() + "/.contacts.db-check-busy";
  fs::create_directories(left);
  std::ofstream(left + "/store.db") << "a copy";
  fs::create_directories(busy);
  const int busyFd = ::open(busy.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(::flock(busyFd, LOCK_EX), 0);
  const char* tmp = std::getenv("TMPDIR");
  const std::string tmpBefore = tmp ? tmp : "";
  ::setenv("TMPDIR", "/nonexistent/folder", 1);
  auto store = openContactStore(desktop.desktop());
  tmp ? ::setenv("TMPDIR", tmpBefore.c_str(), 1) : ::unsetenv("TMPDIR");
  EXPECT_FALSE(fs::exists(left));
  EXPECT_TRUE(fs::exists(busy));
  ::close(busyFd);
  fs::remove(busy);
  const auto names = scanned(*store);
  EXPECT_EQ(names.size(), 200u);
  EXPECT_EQ(std::count(names.begin(), names.end(), "Ann" + std::string(200, 'x')), 200);
  store->add(named("After"));
  EXPECT_EQ(scanned(*store).back(), "After");
  EXPECT_FALSE(fs::exists(path() + "-journal"));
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

// The file that passed is not read whole again once let go, but a database another program
// copies over it in place (the same file, its inode kept) is still never written.
TEST_F(StoreFileTest, AnotherProgramsDatabaseCopiedOverTheStoreInPlaceIsNeverWritten) {
  openContactStore(desktop.desktop())->add(named("First"));  // passed, then let go
  const std::string foreign = desktop.root() + "/notes.db";
  outside(foreign, "PRAGMA journal_mode=WAL; CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('mine');");
  const auto inode = fileAt(path());
  fs::copy_file(foreign, path(), fs::copy_options::overwrite_existing);
  ASSERT_EQ(fileAt(path()), inode);
  const auto before = folderBytes(folder());
  EXPECT_THROW(openContactStore(desktop.desktop()), StoreError);
  EXPECT_EQ(folderBytes(folder()), before);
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
  const std::vector<std::pair<std::string, std::function<void()>>> files = {
      {"log and index", [&] { crashedWriter(path()); }},
      {"log alone",
       [&] {
         crashedWriter(path());
         fs::remove(path() + "-shm");
       }},
      {"closed WAL database, no log",
       [&] { outside(path(), "PRAGMA journal_mode=WAL; CREATE TABLE notes (x); INSERT INTO notes VALUES (1);"); }},
  };
  for (const auto& [name, make] : files) {
    SCOPED_TRACE(name);
    fs::remove_all(folder());
    fs::create_directories(folder());
    make();
    const auto before = folderBytes(folder());
    EXPECT_THROW(openContactStore(desktop.desktop()), StoreError);
    EXPECT_THROW(openContactStore(desktop.desktop()), StoreError);
    EXPECT_EQ(folderBytes(folder()), before);
  }
}

// A default VFS that, once armed, answers the first read of a store's second page with a torn
// page and touches the file, as a read does while another program writes the file under it.
namespace torn_read {

sqlite3_vfs* real = nullptr;
sqlite3_vfs vfs;
sqlite3_io_methods methods;
int (*realRead)(sqlite3_file*, void*, int, sqlite3_int64) = nullptr;
std::string armedFor;  // the path whose next read of page 2 is torn; "" when disarmed
std::mutex mutex;

int read(sqlite3_file* file, void* into, int amount, sqlite3_int64 offset) {
  const int rc = realRead(file, into, amount, offset);
  std::lock_guard lock(mutex);
  if (rc != SQLITE_OK || offset != 4096 || armedFor.empty()) return rc;
  std::memset(into, 0xff, static_cast<size_t>(amount));
  const timespec now[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
  ::utimensat(AT_FDCWD, armedFor.c_str(), now, 0);
  armedFor.clear();
  return rc;
}

int open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
  const int rc = real->xOpen(real, name, file, flags, outFlags);
  if (rc == SQLITE_OK && (flags & SQLITE_OPEN_MAIN_DB) != 0 && file->pMethods != nullptr) {
    methods = *file->pMethods;
    realRead = methods.xRead;
    methods.xRead = read;
    file->pMethods = &methods;
  }
  return rc;
}

// The VFS is every connection's while the value lives.
struct Installed {
  Installed() {
    real = sqlite3_vfs_find(nullptr);
    vfs = *real;
    vfs.zName = "torn-read";
    vfs.xOpen = open;
    EXPECT_EQ(sqlite3_vfs_register(&vfs, 1), SQLITE_OK);
  }
  ~Installed() {
    sqlite3_vfs_register(real, 1);
    sqlite3_vfs_unregister(&vfs);
  }
};

}  // namespace torn_read

TEST_F(StoreFileTest, AStoreWhoseCheckFailsWhileAnotherProgramWritesItIsReadAgain) {
  // A WAL store without a log (no program has it open) is read without SQLite's lock.
  fs::create_directories(folder());
  outside(path(), std::string("PRAGMA journal_mode=WAL;") + kContactsTable +
                      "INSERT INTO contacts (id, given) VALUES ('ann', 'Ann');");
  ASSERT_FALSE(fs::exists(path() + "-wal"));
  torn_read::Installed vfs;
  {
    std::lock_guard lock(torn_read::mutex);
    torn_read::armedFor = path();
  }
  std::unique_ptr<ContactStore> store;
  ASSERT_NO_THROW(store = openContactStore(desktop.desktop()));
  EXPECT_TRUE(torn_read::armedFor.empty()) << "no read was torn";
  EXPECT_EQ(scanned(*store), std::vector<std::string>{"Ann"});
  // A file that fails unchanged is refused.
  store.reset();
  const std::string damaged = desktop.root() + "/damaged.db";
  fs::copy_file(path(), damaged);
  {
    std::fstream bytes(damaged, std::ios::in | std::ios::out | std::ios::binary);
    bytes.seekp(4096);
    const std::string torn(4096, '\xff');
    bytes.write(torn.data(), static_cast<std::streamsize>(torn.size()));
  }
  EXPECT_THROW(SqliteDb(damaged, kContactsTable, 1000), StoreError);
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
      EXPECT_EQ(folderBytes(folder()), before);
      // Once the user may write it, the next write is served.
      ::chmod(path().c_str(), 0600);
      ::chmod(folder().c_str(), 0700);
      store->add(named("New"));
      EXPECT_EQ(scanned(*store), (std::vector<std::string>{"Ann", "New"}));
    });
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

// A default VFS that, once armed, lets another program write to a file just before a connection
// of this process opens it.
namespace written_first {

sqlite3_vfs* real = nullptr;
sqlite3_vfs vfs;
std::string armedFor;  // the path; "" when disarmed
std::string theirs;    // what the other program runs

int open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
  if (name != nullptr && !armedFor.empty() && armedFor == name) {
    armedFor.clear();
    pid_t child = ::fork();
    if (child == 0) {
      sqlite3* db = nullptr;
      const bool ok = sqlite3_open_v2(name, &db, SQLITE_OPEN_READWRITE, real->zName) == SQLITE_OK &&
                      sqlite3_exec(db, theirs.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
      ::_exit(ok && sqlite3_close(db) == SQLITE_OK ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  return real->xOpen(real, name, file, flags, outFlags);
}

}  // namespace written_first

// The journal the header of the file at `path` names, read as bytes: "wal" or "delete".
std::string journalOf(const std::string& path) {
  char header[20] = {};
  std::ifstream(path, std::ios::binary).read(header, sizeof header);
  return header[18] == 2 ? "wal" : "delete";
}

TEST_F(StoreFileTest, AMadeStoreFileAnotherProgramWroteJustBeforeTheSetUpIsTheStoreOnlyWhenItsTablesAreTheStores) {
  struct Case {
    std::string what, theirs;
    bool served;
    std::set<std::string> tables;
    std::string journal;
  };
  const std::set<std::string> ours = {"contacts", "sqlite_autoindex_contacts_1"};
  const std::vector<Case> cases = {
      {"another helper set up the store", kContactsTable, true, ours, "delete"},
      {"a contacts program set it up in the WAL journal", std::string("PRAGMA journal_mode=WAL;") + kContactsTable,
       true, ours, "delete"},
      {"another program's own database", "CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('theirs');",
       false, {"notes"}, "delete"},
      {"another program's own WAL database",
       "PRAGMA journal_mode=WAL; CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('theirs');", false,
       {"notes"}, "wal"},
  };
  written_first::real = sqlite3_vfs_find(nullptr);
  written_first::vfs = *written_first::real;
  written_first::vfs.zName = "written-first";
  written_first::vfs.xOpen = written_first::open;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string made = desktop.root() + "/store.db";
    ASSERT_EQ(sqlite3_vfs_register(&written_first::vfs, 1), SQLITE_OK);
    written_first::armedFor = made;
    written_first::theirs = c.theirs;
    std::unique_ptr<SqliteDb> db;
    try {
      db = std::make_unique<SqliteDb>(made, kContactsTable, 1000);
    } catch (const StoreError&) {
    }
    sqlite3_vfs_register(written_first::real, 1);
    sqlite3_vfs_unregister(&written_first::vfs);
    EXPECT_TRUE(written_first::armedFor.empty()) << "no program wrote first";
    EXPECT_EQ(db != nullptr, c.served);
    if (db) db->exec("INSERT INTO contacts (id, given) VALUES ('ann', 'Ann')");
    db.reset();
    // Their database keeps its tables and its journal, and gets none of the store's.
    EXPECT_EQ(tablesOf(made), c.tables);
    EXPECT_EQ(journalOf(made), c.journal);
    if (c.served) {
      EXPECT_EQ(givenNames(made), std::vector<std::string>{"Ann"});
    }
    fs::remove(made);
  }
}

TEST_F(StoreFileTest, AMadeStoreFileAnotherProgramWroteMeanwhileIsKeptWhenTheSetUpFails) {
  const std::string made = desktop.root() + "/a/store.db";
  {
    MadeStoreFile files(made);
    EXPECT_TRUE(files.madeFile());
    outside(made, "CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('theirs');");
  }
  EXPECT_EQ(folderBytes(desktop.root() + "/a").count("store.db"), 1u) << "another program's rows were removed";
  // A file that holds nothing is removed, and so is the folder made for it.
  fs::remove_all(desktop.root() + "/a");
  { MadeStoreFile files(made); }
  EXPECT_FALSE(fs::exists(desktop.root() + "/a"));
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
  EXPECT_EQ(tablesOf(path()), std::set<std::string>{"notes"});
  EXPECT_FALSE(fs::exists(path() + "-wal")) << "the file was switched to the WAL journal";
}

}  // namespace
}  // namespace vantle::platform
