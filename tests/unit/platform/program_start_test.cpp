// Starting a real program: the child's descriptors, its arguments, its reaping, and what the
// simulated desktop declares such a start changes.
#include "platform/program_start.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "manual_desktop.h"
#include "platform/ax.h"

namespace vantle::platform {
namespace {

using namespace std::chrono_literals;

constexpr int32_t kBrowser = kFirstSimulatedPid;

// The process's state letter from /proc/<pid>/stat ('S' sleeping); 0 when it cannot be read.
char processState(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() ? 0 : text[close + 2];
}

// Waits, boundedly, for `done` to hold.
bool within(std::chrono::seconds patience, const std::function<bool()>& done) {
  for (auto end = std::chrono::steady_clock::now() + patience; std::chrono::steady_clock::now() < end;) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

std::map<int, std::string> descriptors(pid_t pid) {
  std::map<int, std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
    out[std::stoi(entry.path().filename().string())] = std::filesystem::read_symlink(entry.path()).string();
  return out;
}

std::vector<std::string> commandLine(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
  std::vector<std::string> out;
  for (std::string part; std::getline(in, part, '\0');) out.push_back(part);
  return out;
}

using ProgramStartTest = TempDesktopTest;

// A signal mask line of /proc/<pid>/status ("SigBlk", "SigIgn"); "" when unreadable.
std::string signalMask(pid_t pid, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(name + ":")) return line.substr(line.find_first_not_of(" \t", name.size() + 1));
  return "";
}

TEST_F(ProgramStartTest, TheChildHasOnlyTheNullDeviceAndIsReapedOnItsOwn) {
  // What the child could inherit: a descriptor without close-on-exec, a blocked SIGTERM and an
  // ignored SIGPIPE, as the helper has them.
  const int leak = ::open("/dev/zero", O_RDONLY);
  ASSERT_GE(leak, 0);
  sigset_t term, old;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &term, &old), 0);
  auto pipeAction = ::signal(SIGPIPE, SIG_IGN);
  const std::size_t before = startedRunning();
  auto pid = startProgram("/bin/sleep", {"30"}, *desktop_);
  ::close(leak);
  ::signal(SIGPIPE, pipeAction);
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ASSERT_TRUE(pid);
  EXPECT_EQ(startedRunning(), before + 1);
  ASSERT_TRUE(within(10s, [&] { return processState(*pid) == 'S'; }));
  EXPECT_EQ(descriptors(*pid),
            (std::map<int, std::string>{{0, "/dev/null"}, {1, "/dev/null"}, {2, "/dev/null"}}));
  EXPECT_EQ(commandLine(*pid), (std::vector<std::string>{"/bin/sleep", "30"}));
  // The standard signals 1 to 31 (bits 0 to 30); the C library keeps its own from 32 on.
  EXPECT_EQ(std::stoull(signalMask(*pid, "SigBlk"), nullptr, 16) & 0x7fffffff, 0u);
  EXPECT_EQ(std::stoull(signalMask(*pid, "SigIgn"), nullptr, 16) & 0x7fffffff, 0u);

  ASSERT_EQ(::kill(*pid, SIGKILL), 0);
  EXPECT_TRUE(within(10s, [&] { return startedRunning() == before; })) << "not reaped";
  EXPECT_EQ(processState(*pid), 0) << "left a zombie";

  auto effects = temp_.effects();
  ASSERT_EQ(effects.size(), 1u);
  EXPECT_EQ(effects[0]["effect"], "start");
  EXPECT_EQ(effects[0]["path"], "/bin/sleep");
  EXPECT_EQ(effects[0]["arguments"], Json::array({"30"}));
  EXPECT_EQ(effects[0]["pid"], *pid);
  EXPECT_EQ(effects[0]["result"], "ok");
}

TEST_F(ProgramStartTest, AProgramThatCannotRunIsNotStarted) {
  const std::size_t before = startedRunning();
  EXPECT_FALSE(startProgram(root_ + "/missing", {}, *desktop_));
  EXPECT_EQ(startedRunning(), before);
  auto effects = temp_.effects();
  ASSERT_EQ(effects.size(), 1u);
  EXPECT_EQ(effects[0]["result"], "error");
  EXPECT_FALSE(effects[0].contains("pid"));
}

// A browser whose second window is hidden until its program starts with a page.
TEST_F(ProgramStartTest, AStartShowsTheDeclaredWindowWhileEarlierChangesHold) {
  write("grants.json", {{"accessibility", true}});
  Json tree = {{"settable", {"AXEnhancedUserInterface"}},
               {"attributes", {{"AXEnhancedUserInterface", false}}},
               {"children",
                {{{"role", "AXWindow"}, {"title", "First"}},
                 {{"id", "second"}, {"role", "AXWindow"}, {"title", "Second"}, {"hidden", true}}}}};
  write("apps.json", {{"running", {{{"pid", kBrowser}, {"name", "Browser"}, {"ax", tree}}}}});
  write("programs.json", {{"programs",
                           {{{"path", "/bin/true"},
                             {"pid", kBrowser},
                             {"arguments", {"--new-window", "https://a.example/"}},
                             {"changes", {{{"show", "second"}}}}},
                            {{"path", "/bin/true"},
                             {"pid", kBrowser},
                             {"arguments", {"other"}},
                             {"changes", {{{"hide", "second"}}}}}}}});
  auto app = AXElement::application(*desktop_, kBrowser);
  ASSERT_EQ(app->setAttribute("AXEnhancedUserInterface", AXValue{true}), AXError::success);
  auto windows = [&] {
    AXValue v;
    app->copyAttribute("AXWindows", v);
    return v.as<AXList>() ? v.as<AXList>()->size() : 0;
  };
  ASSERT_EQ(windows(), 1u);

  ASSERT_TRUE(startProgram("/bin/true", {"--new-window", "https://a.example/"}, *desktop_));
  EXPECT_EQ(windows(), 2u);
  AXValue flag;
  ASSERT_EQ(app->copyAttribute("AXEnhancedUserInterface", flag), AXError::success);
  EXPECT_EQ(flag.as<bool>() ? *flag.as<bool>() : false, true) << "the helper's own change was lost";
  // Another program, or the same one with other arguments, matches no entry.
  ASSERT_TRUE(startProgram("/bin/echo", {"--new-window", "https://a.example/"}, *desktop_));
  EXPECT_EQ(windows(), 2u);
}

}  // namespace
}  // namespace vantle::platform
