#include "platform/store_changes.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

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

TEST(StoreChanges, CommitsOfAnotherConnectionAreNoticedWhileItStaysOpen) {
  for (const char* journal : kJournals) {
    SCOPED_TRACE(journal);
    Watched store(journal);
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(store.commit(store.path(), store.notices()));
  }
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

}  // namespace
}  // namespace vantle::platform
