/*
 * Checks a key-value store kept in a file, using real files, threads and locks. Each test points
 * its instances at the same folder and name inside its own temporary folder, so what one instance
 * sees of another's work has to come through the disk. The tests cover sharing between instances,
 * parallel writes, damaged content, a lock held elsewhere and leftover temporary files.
 */
#include "platform/user_defaults.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

#include "base/unique_fd.h"
#include "temp_folder.h"

namespace vantle::platform {
namespace {

class UserDefaultsTest : public ::testing::Test {
 protected:
  test_support::TempFolder temp_{"defaults-test"};
  // Must stay declared after `temp_`, since members are initialised in declaration order and this
  // one reads the folder's path.
  const std::string root_ = temp_.path();
};

TEST_F(UserDefaultsTest, StoresReadsAndRemovesValuesAcrossInstances) {
  UserDefaults defaults(root_ + "/defaults", "ai.test");
  EXPECT_FALSE(defaults.value("automation.com.apple.mail"));
  ASSERT_TRUE(defaults.set("automation.com.apple.mail", "granted"));
  ASSERT_TRUE(defaults.set("chromeSwitch.owned", Json::array({1, 2})));
  UserDefaults again(root_ + "/defaults", "ai.test");
  EXPECT_EQ(again.string("automation.com.apple.mail"), "granted");
  // A stored array is not a string, so `string` gives nothing, although `value` on the next line
  // finds it.
  EXPECT_FALSE(again.string("chromeSwitch.owned"));
  EXPECT_EQ(again.value("chromeSwitch.owned"), Json::array({1, 2}));
  ASSERT_TRUE(again.remove("chromeSwitch.owned"));
  EXPECT_FALSE(defaults.value("chromeSwitch.owned"));
  struct stat st {};
  ASSERT_EQ(stat(defaults.path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(UserDefaultsTest, ConcurrentWritersLoseNoKey) {
  UserDefaults defaults(root_ + "/defaults", "ai.test");
  std::vector<std::thread> writers;
  for (int t = 0; t < 8; ++t) {
    writers.emplace_back([&, t] {
      // An instance per thread, so a lock inside one object could not protect the keys; the
      // writers have to exclude each other through something they share.
      UserDefaults mine(root_ + "/defaults", "ai.test");
      for (int i = 0; i < 10; ++i) mine.set("k" + std::to_string(t) + "." + std::to_string(i), i);
    });
  }
  for (auto& w : writers) w.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(defaults.value("k" + std::to_string(t) + ".9"), Json(9));
}

TEST_F(UserDefaultsTest, AnUnreadableFileReadsAsEmptyAndIsReplacedOnWrite) {
  UserDefaults defaults(root_ + "/defaults", "ai.test");
  ASSERT_TRUE(defaults.set("a", 1));
  std::system(("echo 'not json' > " + defaults.path()).c_str());
  EXPECT_FALSE(defaults.value("a"));
  ASSERT_TRUE(defaults.set("b", 2));
  EXPECT_EQ(defaults.value("b"), Json(2));
}

TEST_F(UserDefaultsTest, AWriteGivesUpWhenAnotherProcessKeepsTheLock) {
  UserDefaults defaults(root_ + "/defaults", "ai.test");
  ASSERT_TRUE(defaults.set("a", 1));
  // Opened without `O_CREAT`, so the earlier `set` must already have created the lock file.
  UniqueFd held(open((root_ + "/defaults/ai.test.lock").c_str(), O_RDWR));
  ASSERT_EQ(flock(held.get(), LOCK_EX), 0);  // another open file: another holder, as another process
  auto write = std::async(std::launch::async, [&] { return defaults.set("a", 2); });
  bool answered = write.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
  held.reset();  // frees a writer that waits without bound
  EXPECT_TRUE(answered);
  EXPECT_FALSE(write.get());
  EXPECT_EQ(defaults.value("a"), Json(1));
  EXPECT_TRUE(defaults.set("a", 3));
}

TEST_F(UserDefaultsTest, AWriteRemovesTemporariesThatAKilledWriterLeft) {
  UserDefaults defaults(root_ + "/defaults", "ai.test");
  ASSERT_TRUE(defaults.set("a", 1));
  const std::string stale = defaults.path() + ".tmp.99999";
  // The unnamed stream closes at the end of this statement, so the file is complete on disk before
  // the next `set`.
  std::ofstream(stale) << "{";
  ASSERT_TRUE(defaults.set("b", 2));
  EXPECT_NE(access(stale.c_str(), F_OK), 0);
  EXPECT_EQ(defaults.value("a"), Json(1));
}

}  // namespace
}  // namespace vantle::platform
