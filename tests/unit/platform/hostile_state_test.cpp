// State files under the home that a hostile neighbour shaped: FIFOs, devices, huge files,
// numbers out of range, and several processes writing at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "platform/desktop.h"
#include "platform/file_read.h"
#include "platform/user_defaults.h"
#include "platform/workspace.h"
#include "temp_desktop.h"

namespace vantle::platform {
namespace {

using namespace std::chrono_literals;

// Runs `read` on a thread of its own and says whether it came back within `limit`. A reader stuck
// in open() on a FIFO is set free afterwards by opening the FIFO's other end.
bool returnsWithin(std::chrono::milliseconds limit, std::function<void()> read,
                   const std::string& fifo = "") {
  std::packaged_task<void()> task(std::move(read));
  auto done = task.get_future();
  std::thread thread(std::move(task));
  bool inTime = done.wait_for(limit) == std::future_status::ready;
  if (!inTime && !fifo.empty()) ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
  thread.join();
  return inTime;
}

// A valid JSON object of about `bytes` bytes.
std::string bigObject(std::size_t bytes) {
  return R"({"a": ")" + std::string(bytes, 'x') + R"("})";
}

class HostileStateTest : public ::testing::Test {
 protected:
  void writeText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

  test_support::TempDesktop temp_;
  const std::string folder_ = temp_.folder();
};

TEST_F(HostileStateTest, EveryReaderTurnsAwayFifosDevicesAndOversizedFiles) {
  ::mkdir(folder_.c_str(), 0700);
  const std::string defaultsFolder = temp_.root() + "/defaults";
  ::mkdir(defaultsFolder.c_str(), 0700);
  UserDefaults defaults(defaultsFolder, "ai.test");

  struct Reader {
    std::string name;
    std::string path;
    std::size_t cap;
    std::function<bool()> sawValue;  // true when the reader took the file's contents
  };
  Desktop& desktop = temp_.desktop();
  const std::vector<Reader> readers = {
      {"desktop state file", folder_ + "/x.json", 64u << 20,
       [&] { return desktop.state()->files.count("x.json") > 0; }},
      {"user defaults", defaults.path(), 1u << 20, [&] { return defaults.value("a").has_value(); }},
  };
  for (const auto& reader : readers) {
    SCOPED_TRACE(reader.name);
    ::mkfifo(reader.path.c_str(), 0600);
    bool sawFifo = true;
    EXPECT_TRUE(returnsWithin(
        2s, [&] { sawFifo = reader.sawValue(); }, reader.path));
    EXPECT_FALSE(sawFifo);
    ::unlink(reader.path.c_str());

    ASSERT_EQ(::symlink("/dev/zero", reader.path.c_str()), 0);
    bool sawDevice = true;
    EXPECT_TRUE(returnsWithin(2s, [&] { sawDevice = reader.sawValue(); }));
    EXPECT_FALSE(sawDevice);
    ::unlink(reader.path.c_str());

    writeText(reader.path, bigObject(reader.cap + 1));
    EXPECT_FALSE(reader.sawValue());
    writeText(reader.path, bigObject(1000));
    EXPECT_TRUE(reader.sawValue());
    ::unlink(reader.path.c_str());
  }
}

TEST_F(HostileStateTest, ARegularFileIsReadNoFurtherThanItsSize) {
  // A /proc file reports size 0 and never ends: it reads as empty at once.
  auto text = readRegularFile("/proc/self/pagemap", 1 << 20);
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->empty());
  // A sparse file far over the cap is turned away by its size alone.
  const std::string big = folder_ + ".big";
  { std::ofstream(big).put('{'); }
  ASSERT_EQ(::truncate(big.c_str(), 3LL << 30), 0);
  EXPECT_TRUE(returnsWithin(1s, [&] { EXPECT_FALSE(readRegularFile(big, 64u << 20)); }));
  ::unlink(big.c_str());
}

TEST_F(HostileStateTest, NumbersOutOfRangeTakeTheirDefaults) {
  temp_.write("apps.json", Json::parse(R"({"running": [
      {"pid": 1e300, "name": "Huge"}, {"pid": 4194305.5, "name": "Fraction"},
      {"pid": 4294967296, "name": "Wrapped"}, {"pid": 4194306, "name": "Fine"}],
    "windows": [{"pid": 1e300, "layer": 0}]})"));
  temp_.write("grants.json",
              Json::parse(R"({"inputMonitoring": 4294967296, "contacts": 1e300, "calendar": -1e300,
    "automation": {"com.apple.mail": {"status": 4294967296, "ask": 1e10, "checkMs": 1e300, "askMs": -5}}})"));
  auto state = temp_.desktop().state();
  ASSERT_EQ(state->running.size(), 1u);
  EXPECT_EQ(state->running[0].name, "Fine");
  ASSERT_EQ(state->windows.size(), 1u);
  EXPECT_EQ(state->windows[0].ownerPid, 0);
  EXPECT_EQ(state->grants.inputMonitoring, 2);  // unknown, not 0 (granted)
  EXPECT_EQ(state->grants.contacts, 0);
  EXPECT_EQ(state->grants.calendar, 0);
  const auto& mail = state->grants.automation.at("com.apple.mail");
  EXPECT_EQ(mail.status, -1744);
  EXPECT_FALSE(mail.ask);
  EXPECT_GT(mail.checkMs, 0);
  EXPECT_EQ(mail.askMs, 0);
}

TEST_F(HostileStateTest, ALaunchAfterTheLargestPidTakesAFreePositivePid) {
  temp_.write("apps.json", Json::parse(R"({"running": [{"pid": 2147483647, "name": "Last"}],
    "installed": [{"bundleId": "com.apple.mail", "name": "Mail", "path": "/Applications/Mail.app"}]})"));
  std::promise<OpenResult> opened;
  openApplication(
      "/Applications/Mail.app", {}, [&](OpenResult r) { opened.set_value(r); }, temp_.desktop());
  auto done = opened.get_future();
  ASSERT_EQ(done.wait_for(5s), std::future_status::ready);
  auto result = done.get();
  ASSERT_TRUE(result.pid);
  EXPECT_GT(*result.pid, kFirstSimulatedPid);
  EXPECT_NE(*result.pid, 2147483647);
  EXPECT_EQ(temp_.desktop().state()->running.size(), 2u);
}

// Several helpers of the user record a grant at the same moment: every change is kept.
TEST_F(HostileStateTest, ChangesFromSeveralProcessesAtOnceAreAllKept) {
  constexpr int kProcesses = 3;
  for (int round = 0; round < 10; ++round) {
    temp_.write("grants.json", Json::object());
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < kProcesses; ++i) {
      pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        ::close(go[1]);
        char byte;
        [[maybe_unused]] auto n = ::read(go[0], &byte, 1);  // all start when the pipe closes
        Desktop own(folder_);
        bool ok = own.update("grants.json", [i](Json& doc) { doc["k" + std::to_string(i)] = true; });
        ::_exit(ok ? 0 : 1);
      }
      children.push_back(child);
    }
    ::close(go[0]);
    ::close(go[1]);
    for (pid_t child : children) {
      int status = 0;
      ::waitpid(child, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    Json grants = temp_.file("grants.json");
    for (int i = 0; i < kProcesses; ++i)
      EXPECT_TRUE(grants.contains("k" + std::to_string(i))) << "round " << round;
  }
}

}  // namespace
}  // namespace vantle::platform
