#include "platform/store_changes.h"
#include "platform/store_file_check.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "temp_folder.h"

namespace vantle::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSchema = "CREATE TABLE IF NOT EXISTS t (v INTEGER);";

// A store in a folder of its own, written with the journal `journal` and watched by a
// StoreChanges that counts its notices. The watcher reads through SqliteDb::reader, as the
// stores' watchers do.
class Watched {
 public:
  explicit Watched(std::string journal = "WAL") : journal_(std::move(journal)) {
    fs::create_directory(folder());
    commit(path());
    token_ = changes_.addObserver([this] {
      std::lock_guard lock(mutex_);
      ++notices_;
      told_.notify_all();
    });
  }
  ~Watched() { changes_.removeObserver(token_); }

  std::string folder() const { return temp_.path() + "/store"; }
  std::string path() const { return folder() + "/store.db"; }
  std::string beside(const std::string& name) const { return temp_.path() + "/" + name; }

  int notices() {
    std::lock_guard lock(mutex_);
    return notices_;
  }
  // Whether more than `seen` notices came within the deadline.
  bool moreThan(int seen) {
    std::unique_lock lock(mutex_);
    return told_.wait_for(lock, std::chrono::seconds(10), [&] { return notices_ > seen; });
  }

  // Commits a row to the database at `file` (making it when missing) as another process would.
  // With `seen`, the connection stays open until a notice beyond it came, as a writer that keeps
  // its connection does; returns whether it came.
  // A writer that meets the watcher reading the new store at the same moment can be refused at
  // once, busy handler or not (SQLite's answer to two connections that would wait on each
  // other): it tries again, as a writer does.
  bool commit(const std::string& file, std::optional<int> seen = std::nullopt) {
    sqlite3* db = nullptr;
    bool ok = sqlite3_open(file.c_str(), &db) == SQLITE_OK && sqlite3_busy_timeout(db, 5000) == SQLITE_OK;
    const std::string write =
        "PRAGMA journal_mode=" + journal_ + ";" + std::string(kSchema) + "INSERT INTO t VALUES (1);";
    for (int tries = 0; ok; ++tries) {
      ok = sqlite3_exec(db, write.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
      if (ok || (sqlite3_errcode(db) & 0xff) != SQLITE_BUSY || tries == 50) break;
      ok = true;
    }
    EXPECT_TRUE(ok) << sqlite3_errmsg(db);
    if (ok && seen) ok = moreThan(*seen);
    sqlite3_close(db);
    return ok;
  }

 private:
  const std::string journal_;
  test_support::TempFolder temp_{"store-changes"};
  StoreChanges changes_{path(), [this] { return SqliteDb::reader(path(), 5000); }};
  std::mutex mutex_;
  std::condition_variable told_;
  int notices_ = 0;
  uint64_t token_ = 0;
};

// The journals a store may be written with: the log beside it, or the rollback journal, where a
// commit writes the database file itself.
const char* const kJournals[] = {"WAL", "DELETE"};

// A VFS whose syncs of a WAL store's log each take a second, as on a disk too busy to sync at
// once: a writer that syncs its log at each commit (synchronous=FULL) writes the log, then
// stalls, and only then lets the commit show, raising no event of its own by then.
namespace slow_log {

constexpr char kName[] = "slow-log-sync";
sqlite3_vfs* real = nullptr;
sqlite3_vfs vfs;
sqlite3_io_methods methods;
int (*realSync)(sqlite3_file*, int) = nullptr;

int sync(sqlite3_file* file, int flags) {
  std::this_thread::sleep_for(std::chrono::seconds(1));
  return realSync(file, flags);
}

int open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
  const int rc = real->xOpen(real, name, file, flags, outFlags);
  if (rc == SQLITE_OK && (flags & SQLITE_OPEN_WAL) != 0) {
    methods = *file->pMethods;
    realSync = methods.xSync;
    methods.xSync = sync;
    file->pMethods = &methods;
  }
  return rc;
}

// Registers the VFS once; returns its name.
const char* name() {
  static const bool registered = [] {
    real = sqlite3_vfs_find(nullptr);
    vfs = *real;
    vfs.zName = kName;
    vfs.xOpen = open;
    return sqlite3_vfs_register(&vfs, 0) == SQLITE_OK;
  }();
  EXPECT_TRUE(registered);
  return kName;
}

}  // namespace slow_log

TEST(StoreChanges, CommitsOfAnotherConnectionAreNoticedWhileItStaysOpen) {
  for (const char* journal : kJournals) {
    SCOPED_TRACE(journal);
    Watched store(journal);
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(store.commit(store.path(), store.notices()));
  }
}

// The commit shows a second after the last event it raised, once its log is synced: it is
// noticed all the same.
TEST(StoreChanges, ACommitThatShowsLongAfterItsLogWasWrittenIsNoticed) {
  Watched store;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(store.path().c_str(), &db, SQLITE_OPEN_READWRITE, slow_log::name()), SQLITE_OK);
  const int before = store.notices();
  EXPECT_EQ(sqlite3_exec(db, "PRAGMA synchronous=FULL; INSERT INTO t VALUES (2);", nullptr, nullptr, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(db);
  EXPECT_TRUE(store.moreThan(before));
  sqlite3_close(db);
}

// The store's folder is replaced while it is watched: the change is noticed, and so is a later
// commit to the new store.
TEST(StoreChanges, FollowsTheStoresFolderWhenItIsReplaced) {
  struct Case {
    const char* name;
    std::function<void(Watched&)> replace;
    bool storeLater;  // the new folder is empty: its store is made after the old one's going was noticed
  };
  const Case cases[] = {
      {"removed and made again",
       [](Watched& w) {
         fs::remove_all(w.folder());
         fs::create_directory(w.folder());
         w.commit(w.path());
       },
       false},
      {"removed, a new one moved in",
       [](Watched& w) {
         fs::create_directory(w.beside("new"));
         w.commit(w.beside("new/store.db"));
         fs::remove_all(w.folder());
         fs::rename(w.beside("new"), w.folder());
       },
       false},
      {"moved away, a new one moved in",
       [](Watched& w) {
         fs::create_directory(w.beside("new"));
         w.commit(w.beside("new/store.db"));
         fs::rename(w.folder(), w.beside("old"));
         fs::rename(w.beside("new"), w.folder());
       },
       false},
      {"replaced by an empty one",
       [](Watched& w) {
         fs::remove_all(w.folder());
         fs::create_directory(w.folder());
       },
       true},
  };
  for (const char* journal : kJournals) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", journal " + journal);
      Watched store(journal);
      ASSERT_TRUE(store.commit(store.path(), store.notices()));
      int before = store.notices();
      c.replace(store);
      ASSERT_TRUE(store.moreThan(before));  // the old store went or the new one came
      if (c.storeLater) {
        ASSERT_TRUE(store.commit(store.path(), store.notices()));
      }
      ASSERT_TRUE(store.commit(store.path(), store.notices()));
    }
  }
}

// Another program puts a file at the store's path that is no database yet, as one still making
// or copying it: the store that was read went, which is a change at once, and the file becoming
// a store is another.
TEST(StoreChanges, AStoreReplacedByAFileNotYetReadableIsAChange) {
  Watched store;
  int before = store.notices();
  std::ofstream(store.beside("partial")) << "not yet a database, only its first bytes";
  fs::rename(store.beside("partial"), store.path());
  ASSERT_TRUE(store.moreThan(before));
  before = store.notices();
  fs::remove(store.path());
  ASSERT_TRUE(store.commit(store.path()));
  ASSERT_TRUE(store.moreThan(before));
  ASSERT_TRUE(store.commit(store.path(), store.notices()));
}

// Another program makes a file at the missing store's path that cannot be read, and while the
// watcher is busy opening it, removes it and makes another. A file system may give the new file
// the old one's inode number at once (ext4 does): it is a change all the same.
TEST(StoreChanges, AFileMadeWhereOneWasRemovedIsAChangeWhateverItsInodeNumber) {
  test_support::TempFolder temp{"store-changes"};
  const std::string path = temp.path() + "/store.db";
  std::mutex mutex;
  std::condition_variable moved;
  bool hold = true;      // an open waits until let go
  bool holding = false;  // one does
  int notices = 0;
  StoreChanges changes(path, [&] {
    std::unique_lock lock(mutex);
    if (hold) {
      holding = true;
      moved.notify_all();
      moved.wait(lock, [&] { return !hold; });
    }
    return SqliteDb::reader(path, 5000);
  });
  const uint64_t token = changes.addObserver([&] {
    std::lock_guard lock(mutex);
    ++notices;
    moved.notify_all();
  });
  std::ofstream(path) << "not yet a database";
  std::unique_lock lock(mutex);
  ASSERT_TRUE(moved.wait_for(lock, std::chrono::seconds(10), [&] { return holding; }));
  fs::remove(path);
  std::ofstream(path) << "another program's file, not a database either";
  hold = false;
  moved.notify_all();
  EXPECT_TRUE(moved.wait_for(lock, std::chrono::seconds(10), [&] { return notices >= 2; }));
  lock.unlock();
  changes.removeObserver(token);
}

// While the file at the store's path cannot be read, each try may itself stir the folder (SQLite
// opens a WAL store's log for writing even to read it): the watcher tries again a while later,
// never at once in a loop.
TEST(StoreChanges, AStoreThatCannotBeReadIsTriedAgainSpacedOut) {
  using Clock = std::chrono::steady_clock;
  test_support::TempFolder temp{"store-changes"};
  const std::string path = temp.path() + "/store.db";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, std::string(kSchema).c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);

  std::mutex mutex;
  std::condition_variable tried;
  std::vector<Clock::time_point> tries;
  bool refuse = false;
  StoreChanges changes(path, [&]() -> std::unique_ptr<SqliteDb> {
    {
      std::lock_guard lock(mutex);
      if (!refuse) return SqliteDb::reader(path, 5000);
      tries.push_back(Clock::now());
      tried.notify_all();
    }
    std::ofstream(path + "-wal", std::ios::app).close();
    throw StoreError("not readable yet");
  });
  const uint64_t token = changes.addObserver([] {});
  {
    std::lock_guard lock(mutex);
    refuse = true;
  }
  fs::remove(path);
  std::ofstream(path) << "another program's file";

  constexpr std::size_t kTries = 6;
  std::unique_lock lock(mutex);
  ASSERT_TRUE(tried.wait_for(lock, std::chrono::seconds(10), [&] { return tries.size() >= kTries; }));
  // Far below the watcher's own pause, far above a loop's.
  EXPECT_GE(tries[kTries - 1] - tries[0], (kTries - 1) * std::chrono::milliseconds(20));
  lock.unlock();
  changes.removeObserver(token);
}

// A WAL store closed cleanly has no log beside it, and the watcher reads it only once a program
// opened it. A program that opens it, commits and closes before the watcher looks (a busy
// machine) still gives its notice.
TEST(StoreChanges, ACommitToAWalStoreWithoutItsLogMadeBetweenTwoLooksIsNoticed) {
  test_support::TempFolder temp{"store-changes"};
  const std::string path = temp.path() + "/store.db";
  const std::string write = "PRAGMA journal_mode=WAL;" + std::string(kSchema) + "INSERT INTO t VALUES (1);";
  // Another program: a process of its own, which shares none of this one's SQLite state.
  const auto commit = [&] {
    pid_t child = ::fork();
    if (child == 0) {
      sqlite3* db = nullptr;
      const bool ok = sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
                      sqlite3_exec(db, write.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
      ::_exit(ok && sqlite3_close(db) == SQLITE_OK ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };
  ASSERT_TRUE(commit());
  ASSERT_FALSE(fs::exists(path + "-wal"));

  std::mutex mutex;
  std::condition_variable moved;
  bool late = false;       // the watcher's next look waits until the commit is done
  bool committed = false;
  int notices = 0;
  StoreChanges changes(path, [&] {
    {
      std::unique_lock lock(mutex);
      moved.wait(lock, [&] { return !late || committed; });
    }
    return SqliteDb::reader(path, 5000);
  });
  const uint64_t token = changes.addObserver([&] {
    std::lock_guard lock(mutex);
    ++notices;
    moved.notify_all();
  });
  {
    std::lock_guard lock(mutex);
    late = true;
  }
  ASSERT_TRUE(commit());
  ASSERT_FALSE(fs::exists(path + "-wal"));
  std::unique_lock lock(mutex);
  committed = true;
  moved.notify_all();
  EXPECT_TRUE(moved.wait_for(lock, std::chrono::seconds(10), [&] { return notices >= 1; }));
  lock.unlock();
  changes.removeObserver(token);
}

TEST(StoreChanges, AStoreThatBecameAWalFileWithoutALogIsLetGoWithoutMakingOneAndIsAChange) {
  test_support::TempFolder temp{"store-changes"};
  const std::string path = temp.path() + "/store.db";
  {
    SqliteDb made(path, kSchema, 5000);  // in the rollback journal
  }
  std::mutex mutex;
  std::condition_variable told;
  int notices = 0;
  StoreChanges changes(path, [&] { return SqliteDb::reader(path, 5000); });
  const uint64_t token = changes.addObserver([&] {
    std::lock_guard lock(mutex);
    ++notices;
    told.notify_all();
  });
  {
    // The watcher's looks wait for the path's turn: another program switches the store to the
    // WAL journal, commits and closes before the watcher reads it again.
    StoreOpening turn(path, std::chrono::steady_clock::now() + std::chrono::seconds(5));
    pid_t child = ::fork();
    if (child == 0) {
      sqlite3* db = nullptr;
      const bool ok = sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
                      sqlite3_exec(db, "PRAGMA journal_mode=WAL; INSERT INTO t VALUES (1);", nullptr, nullptr,
                                   nullptr) == SQLITE_OK;
      ::_exit(ok && sqlite3_close(db) == SQLITE_OK ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_FALSE(fs::exists(path + "-wal"));
  }
  {
    std::unique_lock lock(mutex);
    EXPECT_TRUE(told.wait_for(lock, std::chrono::seconds(10), [&] { return notices >= 1; }));
  }
  EXPECT_FALSE(fs::exists(path + "-wal")) << "the watcher made a log beside the store";
  EXPECT_FALSE(fs::exists(path + "-shm")) << "the watcher made an index beside the store";
  changes.removeObserver(token);
}

}  // namespace
}  // namespace vantle::platform
