// The folder watch: which files of the folder count as changed, and by which name.
#include "platform/folder_watch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>

#include "temp_folder.h"

namespace vantle::platform {
namespace {

class FolderWatchTest : public ::testing::Test {
 protected:
  void make(const std::string& name, const std::string& text = "{}") {
    std::ofstream(folder_.path() + "/" + name) << text;
  }
  void rename(const std::string& from, const std::string& to) {
    ASSERT_EQ(std::rename((folder_.path() + "/" + from).c_str(), (folder_.path() + "/" + to).c_str()), 0);
  }

  test_support::TempFolder folder_{"folder-watch-test"};
  FolderWatch watch_{folder_.path()};
};

// A name counts as replaced when its file was made, removed or renamed, not when only written.
TEST_F(FolderWatchTest, AFileReplacedFromAHiddenCopyCountsOnceByItsName) {
  EXPECT_TRUE(watch_.changes().all);  // the first look arms the watch
  make(".tap.json");                  // the writer's copy: not a state file
  EXPECT_FALSE(watch_.changed());
  rename(".tap.json", "tap.json");
  FolderWatch::Changes changes = watch_.changes();
  EXPECT_FALSE(changes.all);
  EXPECT_EQ(changes.names, std::set<std::string>{"tap.json"});
  EXPECT_EQ(changes.replaced, std::set<std::string>{"tap.json"});
  make("tap.json", "{\"written\": true}");
  changes = watch_.changes();
  EXPECT_EQ(changes.names, std::set<std::string>{"tap.json"});
  EXPECT_TRUE(changes.replaced.empty());
  make("notes.txt");
  make("apps.json");
  ASSERT_EQ(std::remove((folder_.path() + "/tap.json").c_str()), 0);
  changes = watch_.changes();
  EXPECT_EQ(changes.names, (std::set<std::string>{"apps.json", "tap.json"}));
  EXPECT_EQ(changes.replaced, (std::set<std::string>{"apps.json", "tap.json"}));
  EXPECT_FALSE(watch_.changed());
}

TEST_F(FolderWatchTest, ManyFilesAtOnceCountAsAllAndTheFolderGoneToo) {
  watch_.changes();
  for (int i = 0; i < 300; ++i) make("f" + std::to_string(i) + ".json");
  FolderWatch::Changes changes = watch_.changes();
  EXPECT_TRUE(changes.all);
  EXPECT_TRUE(changes.names.empty());
  EXPECT_FALSE(watch_.changed());
  std::system(("rm -rf " + folder_.path()).c_str());
  EXPECT_TRUE(watch_.changes().all);
}

// A folder missing two levels down is found when made, however many looks came before, and again
// after it is removed and made once more.
TEST_F(FolderWatchTest, AMissingFolderIsFoundWhenMadeLevelByLevel) {
  const std::string above = folder_.path() + "/a";
  const std::string inner = above + "/b";
  FolderWatch watch(inner);
  for (int look = 0; look < 3; ++look) EXPECT_FALSE(watch.changed());
  ASSERT_EQ(mkdir(above.c_str(), 0700), 0);
  EXPECT_FALSE(watch.changed());
  EXPECT_FALSE(watch.changed());
  ASSERT_EQ(mkdir(inner.c_str(), 0700), 0);
  EXPECT_TRUE(watch.changes().all);
  std::ofstream(inner + "/apps.json") << "{}";
  EXPECT_EQ(watch.changes().names, std::set<std::string>{"apps.json"});
  std::system(("rm -rf " + above).c_str());
  EXPECT_TRUE(watch.changes().all);
  EXPECT_FALSE(watch.changed());
  ASSERT_EQ(mkdir(above.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(inner.c_str(), 0700), 0);
  EXPECT_TRUE(watch.changes().all);
}

}  // namespace
}  // namespace vantle::platform
