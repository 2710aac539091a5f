/*
 * Opens bridge sockets on real paths in a temporary folder and checks what is left on disk: file
 * types, permission bits, the lock file and the socket's inode. Opening either gives a listening
 * socket or throws a HelperFailure, and stopping gives up the path and the lock, so tests that
 * open the same path twice depend on the stop in between. The last test also connects clients and
 * takes their descriptors.
 */
#include "bridge/bridge_socket.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "bridge_test_support.h"
#include "core/helper_failure.h"

namespace vantle::bridge {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Turns the exception into a value to compare. If the open succeeds, the socket is stopped at once
// and the empty failure returned matches no expected one.
HelperFailure openFailure(const std::string& path, bool ownsFolder) {
  try {
    BridgeSocket::open(path, ownsFolder)->stop();
  } catch (const HelperFailure& failure) {
    return failure;
  }
  return {"", ""};
}

// Looks at the path itself, not at what a link points to. The status starts zeroed, so a missing
// path gives mode 0, which passes for neither a socket nor a folder.
mode_t modeOf(const fs::path& path) {
  struct stat status {};
  ::lstat(path.c_str(), &status);
  return status.st_mode;
}

// A missing path gives 0.
ino_t inodeOf(const fs::path& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

TEST(BridgeSocket, BindsAPathOf103BytesAndRefuses104) {
  TempDir dir;
  std::string folder = dir.path.string() + "/r";
  // Pads the name to the exact length: a folder of 25 bytes, a slash and 77 letters make 103.
  std::string path103 = folder + "/" + std::string(103 - folder.size() - 1, 's');
  ASSERT_EQ(path103.size(), 103u);
  auto socket = BridgeSocket::open(path103, true);
  EXPECT_TRUE(S_ISSOCK(modeOf(path103)));
  EXPECT_EQ(modeOf(path103) & 0777, 0600u);
  EXPECT_EQ(modeOf(path103 + ".lock") & 0777, 0600u);
  EXPECT_EQ(modeOf(folder) & 0777, 0700u);
  socket->stop();
  // One more letter makes 104 bytes, the first length that is refused.
  EXPECT_EQ(openFailure(path103 + "x", true),
            HelperFailure("bridge_failed", "The browser bridge could not use a socket path that long."));
  EXPECT_EQ(openFailure("relative/b.sock", true).code(), "bridge_failed");
}

TEST(BridgeSocket, MakesItsOwnFolderWhateverWasThere) {
  TempDir dir;
  fs::path folder = dir.path / "r";
  // A regular file in the folder's place.
  { std::ofstream(folder) << "x"; }
  BridgeSocket::open((folder / "b.sock").string(), true)->stop();
  EXPECT_TRUE(S_ISDIR(modeOf(folder)));
  EXPECT_EQ(modeOf(folder) & 0777, 0700u);
  // A folder left open to others.
  fs::permissions(folder, fs::perms(0755));
  BridgeSocket::open((folder / "b.sock").string(), true)->stop();
  EXPECT_EQ(modeOf(folder) & 0777, 0700u);
  // A symbolic link in the folder's place.
  fs::create_directory(dir.path / "elsewhere");
  // The real folder has to go first, or the link could not be created under its name.
  fs::remove_all(folder);
  fs::create_directory_symlink(dir.path / "elsewhere", folder);
  BridgeSocket::open((folder / "b.sock").string(), true)->stop();
  // Since the mode is read without following links, a folder here means the link was replaced and
  // not used.
  EXPECT_TRUE(S_ISDIR(modeOf(folder)));
}

TEST(BridgeSocket, RefusesAFolderItDoesNotOwnThatIsALink) {
  TempDir dir;
  fs::create_directory(dir.path / "real");
  fs::create_directory_symlink(dir.path / "real", dir.path / "link");
  // With false as the second argument the folder is neither replaced nor created: a link in its
  // place and a missing folder both fail.
  EXPECT_EQ(openFailure((dir.path / "link" / "b.sock").string(), false),
            HelperFailure("bridge_failed", "The browser bridge could not use its folder."));
  EXPECT_EQ(openFailure((dir.path / "missing" / "b.sock").string(), false).code(), "bridge_failed");
}

TEST(BridgeSocket, ReplacesAStaleFileButNotAFolder) {
  TempDir dir;
  fs::create_directory(dir.path / "r");
  std::string path = (dir.path / "r" / "b.sock").string();
  { std::ofstream(path) << "stale"; }
  auto socket = BridgeSocket::open(path, true);
  EXPECT_TRUE(S_ISSOCK(modeOf(path)));
  socket->stop();
  // Stopping removed the socket file, so the name is free for a folder.
  fs::create_directory(path);
  EXPECT_EQ(
      openFailure(path, true),
      HelperFailure("bridge_failed", "The browser bridge could not replace the file at its socket path."));
}

TEST(BridgeSocket, SecondListenerWaitsThenIsBusy) {
  TempDir dir;
  std::string path = (dir.path / "r" / "b.sock").string();
  auto first = BridgeSocket::open(path, true);
  // Noted before the second attempt, so that the same inode afterwards proves the failed open did
  // not replace the first listener's file.
  ino_t bound = inodeOf(path);
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(openFailure(path, true),
            HelperFailure("busy", "Another browser bridge is listening for this person."));
  double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // The open keeps trying for about 2 s before it reports busy; the bounds leave room for timer
  // slack and a slow machine.
  EXPECT_GE(waited, 1.9);
  EXPECT_LT(waited, 3.0);
  EXPECT_EQ(inodeOf(path), bound);
  EXPECT_TRUE(test::Client(path).fd >= 0);
  first->stop();
}

TEST(BridgeSocket, StopRemovesOnlyItsOwnFileAndFreesTheLock) {
  TempDir dir;
  std::string path = (dir.path / "r" / "b.sock").string();
  BridgeSocket::open(path, true)->stop();
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(fs::exists(path + ".lock"));
  EXPECT_TRUE(fs::is_directory(dir.path / "r"));

  auto started = std::chrono::steady_clock::now();
  auto socket = BridgeSocket::open(path, true);
  EXPECT_LT(std::chrono::steady_clock::now() - started,
            std::chrono::milliseconds(1500));  // not the 2 s busy wait
  // Another file now stands at the path, and stop must leave it, because it is not the one this
  // socket bound.
  fs::remove(path);
  { std::ofstream(path) << "someone else's"; }
  socket->stop();
  EXPECT_TRUE(fs::exists(path));
}

TEST(BridgeSocket, AcceptsEveryWaitingClientAsBlockingDescriptors) {
  TempDir dir;
  std::string path = (dir.path / "r" / "b.sock").string();
  auto socket = BridgeSocket::open(path, true);
  // The clients connect before accepting starts, so they wait in the listen queue until then.
  test::Client a(path), b(path), c(path);
  std::atomic<int> accepted = 0, blocking = 0;
  // The callback owns the descriptor it is given and has to close it. It runs while this thread
  // only sleeps, hence the atomic counters.
  socket->start([&](int fd) {
    // Counted before `accepted` goes up, so once three are accepted this counter is final too.
    if ((::fcntl(fd, F_GETFL) & O_NONBLOCK) == 0 && (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0) ++blocking;
    ++accepted;
    ::close(fd);
  });
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (accepted < 3 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(accepted, 3);
  EXPECT_EQ(blocking, 3);
  socket->stop();
  // A client that cannot connect holds -1.
  EXPECT_LT(test::Client(path).fd, 0);
}

}  // namespace
}  // namespace vantle::bridge
