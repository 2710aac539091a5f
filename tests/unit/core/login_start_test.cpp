// The start-at-login decisions, against a recording double of the system.
#include "core/login_start.h"

#include <gtest/gtest.h>

namespace vantle {
namespace {

TEST(LoginStartTest, EnclosingApp) {
  struct Case {
    std::string helper;
    std::optional<std::string> app;
  };
  // The bundle path comes back only when Contents/Resources/bin follows a directory ending in
  // .app, compared case by case: Vantle.APP and contents both give nothing. Dot segments are
  // resolved first, so Resources/./bin/../bin counts as Resources/bin. The bundle may have another
  // name or place, as Other.app shows.
  for (const Case& c : std::vector<Case>{
           {"/Applications/Vantle.app/Contents/Resources/bin/vantle-mac-helper", "/Applications/Vantle.app"},
           {"/Applications/Vantle.app/Contents/Resources/./bin/../bin/vantle-mac-helper",
            "/Applications/Vantle.app"},
           {"/Users/me/Apps/Other.app/Contents/Resources/bin/helper", "/Users/me/Apps/Other.app"},
           {"/Applications/Vantle.app/Contents/MacOS/vantle-mac-helper", std::nullopt},
           {"/usr/local/bin/vantle-mac-helper", std::nullopt},
           {"/opt/tools/Contents/Resources/bin/vantle-mac-helper", std::nullopt},
           {"/Applications/Vantle.APP/Contents/Resources/bin/vantle-mac-helper", std::nullopt},
           {"/Applications/Vantle.app/contents/Resources/bin/vantle-mac-helper", std::nullopt},
           {"/Contents/Resources/bin/vantle-mac-helper", std::nullopt},
       }) {
    EXPECT_EQ(LoginStart::enclosingApp(c.helper), c.app) << c.helper;
  }
}

// Holds the system's answers in public fields that a test sets before the run, and records each
// request in order. By default the helper sits inside the bundle, nothing is running, and open
// gives no answer.
class FakeLoginSystem : public LoginStartSystem {
 public:
  std::optional<std::string> executable = "/Applications/Vantle.app/Contents/Resources/bin/vantle-mac-helper";
  bool running = false;
  std::optional<bool> openAnswer;  // none: the answer never comes
  std::vector<std::string> notes;
  std::vector<std::string> opened, started;
  // Shared by open and startDirectly, so after a failed open the direct start's arguments are the
  // last entry.
  std::vector<std::vector<std::string>> arguments;

  std::optional<std::string> helperExecutable() override { return executable; }
  bool vantleRunning() override { return running; }
  void open(const std::string& app, const std::vector<std::string>& args,
            std::function<void(bool)> answer) override {
    opened.push_back(app);
    arguments.push_back(args);
    // The answer comes from inside open itself, so the whole decision has ended by the time run
    // returns. Without a value the callback is dropped and never called.
    if (openAnswer) answer(*openAnswer);
  }
  void startDirectly(const std::string& exe, const std::vector<std::string>& args) override {
    started.push_back(exe);
    arguments.push_back(args);
  }
  void note(const std::string& line) override { notes.push_back(line); }
};

// Collects every status instead of keeping the last, so a decision that finished twice, or not at
// all, shows up as a vector of the wrong length. The callback refers to the local vector and must
// not be called after this function returns.
std::vector<int32_t> run(FakeLoginSystem& system) {
  std::vector<int32_t> statuses;
  LoginStart::run(system, [&](int32_t s) { statuses.push_back(s); });
  return statuses;
}

TEST(LoginStartTest, OutsideAnAppBundleItLogsAndFails) {
  // Two ways to have no bundle, an unknown executable and one outside any app, must end alike:
  // status 1, one note and no attempt to open.
  for (std::optional<std::string> exe :
       {std::optional<std::string>(), std::optional<std::string>("/usr/local/bin/h")}) {
    FakeLoginSystem system;
    system.executable = exe;
    EXPECT_EQ(run(system), std::vector<int32_t>{1});
    EXPECT_EQ(system.notes, std::vector<std::string>{"not inside Vantle.app"});
    EXPECT_TRUE(system.opened.empty());
  }
}

TEST(LoginStartTest, ARunningAppNeedsNothing) {
  FakeLoginSystem system;
  system.running = true;
  EXPECT_EQ(run(system), std::vector<int32_t>{0});
  EXPECT_TRUE(system.notes.empty());
  EXPECT_TRUE(system.opened.empty());
}

TEST(LoginStartTest, TheSystemOpensTheAppInTheBackground) {
  FakeLoginSystem system;
  system.openAnswer = true;
  EXPECT_EQ(run(system), std::vector<int32_t>{0});
  EXPECT_EQ(system.opened, std::vector<std::string>{"/Applications/Vantle.app"});
  EXPECT_EQ(system.arguments, (std::vector<std::vector<std::string>>{{"--background"}}));
  EXPECT_TRUE(system.notes.empty());
}

TEST(LoginStartTest, WhenTheSystemFailsTheAppIsStartedDirectly) {
  FakeLoginSystem system;
  system.openAnswer = false;
  EXPECT_EQ(run(system), std::vector<int32_t>{1});  // the double's direct start returns: it failed
  // The direct start takes the app's own executable under Contents/MacOS, derived from the bundle
  // path, and not the helper that is running.
  EXPECT_EQ(system.started, std::vector<std::string>{"/Applications/Vantle.app/Contents/MacOS/Vantle"});
  EXPECT_EQ(system.arguments.back(), std::vector<std::string>{"--background"});
  EXPECT_EQ(system.notes, (std::vector<std::string>{"macOS did not open Vantle", "direct start failed"}));
}

TEST(LoginStartTest, NothingIsFinishedBeforeTheAnswer) {
  FakeLoginSystem system;
  // With no answer from open there must be no status at all, since success and failure are both
  // still possible.
  EXPECT_TRUE(run(system).empty());
}

}  // namespace
}  // namespace vantle
