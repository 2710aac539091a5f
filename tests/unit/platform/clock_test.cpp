// The desktop's clocks: a manual clock moves only when told, every wait can be cut short, and
// the desktop's delays and timestamps follow the clock it was given.
#include "platform/clock.h"

#include <future>

#include "platform/workspace.h"
#include "manual_desktop.h"

namespace vantle::platform {
namespace {

using namespace std::chrono_literals;

TEST(ManualClockTest, ASleeperWakesOnlyOnceTheTimeHasPassedItsDeadline) {
  ManualClock clock;
  const auto start = clock.now();
  auto slept = std::async(std::launch::async, [&] { return clock.sleepFor(500ms, {}); });
  ASSERT_TRUE(clock.awaitSleepers(1, kPatience));
  clock.advance(499ms);
  EXPECT_TRUE(clock.awaitSleepers(1, 0ms));  // still asleep
  EXPECT_EQ(clock.untilNextDeadline(), ManualClock::Duration(1ms));
  clock.advance(1ms);
  EXPECT_FALSE(clock.awaitSleepers(1, 0ms)) << "counted once its deadline had passed";
  EXPECT_EQ(clock.untilNextDeadline(), std::nullopt);
  ASSERT_EQ(slept.wait_for(kPatience), std::future_status::ready);
  EXPECT_TRUE(slept.get());
  EXPECT_EQ(clock.now() - start, 500ms);
  EXPECT_EQ(clock.nowMillis(), 1765000000500);
}

TEST(ClockTest, AStopRequestCutsAWaitShort) {
  RealClock real;
  ManualClock manual;
  for (Clock* clock : {static_cast<Clock*>(&real), static_cast<Clock*>(&manual)}) {
    std::stop_source stop;
    auto slept = std::async(std::launch::async, [&] { return clock->sleepFor(1h, stop.get_token()); });
    if (clock == &manual) {
      ASSERT_TRUE(manual.awaitSleepers(1, kPatience));
    }
    stop.request_stop();
    ASSERT_EQ(slept.wait_for(kPatience), std::future_status::ready);
    EXPECT_FALSE(slept.get());
    EXPECT_FALSE(clock->sleepFor(1h, stop.get_token()));  // already stopped: no wait at all
  }
  EXPECT_TRUE(real.sleepFor(0ms, {}));
}

using DesktopClockTest = TempDesktopTest;

TEST_F(DesktopClockTest, EffectsLaunchesAndOpenAnswersFollowTheDesktopsClock) {
  write("apps.json", {{"installed",
                       {{{"bundleId", "com.apple.mail"},
                         {"path", "/Applications/Mail.app"},
                         {"openDelayMs", 200},
                         {"launchMs", 300}}}}});
  std::promise<OpenResult> answered;
  openApplication(
      "/Applications/Mail.app", {}, [&](OpenResult r) { answered.set_value(r); }, *desktop_);
  auto answer = answered.get_future();
  // The open answer and the end of the launch each wait on the clock.
  ASSERT_TRUE(clock_->awaitSleepers(2, kPatience));
  auto app = runningApplications("com.apple.mail", *desktop_).at(0);
  EXPECT_EQ(app.launchDate, 1765000000.0);
  EXPECT_FALSE(app.finishedLaunching);
  clock_->advance(200ms);
  ASSERT_EQ(answer.wait_for(kPatience), std::future_status::ready);
  EXPECT_EQ(answer.get().pid, app.pid);
  EXPECT_FALSE(runningApplication(app.pid, *desktop_)->finishedLaunching);

  Deliveries got;
  auto subscription = desktop_->subscribe(got.handler());
  clock_->advance(100ms);
  auto state = got.waitFor("apps.json");
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->app(app.pid)->finishedLaunching);

  std::ifstream log(folder_ + "/effects.log");
  std::string line;
  ASSERT_TRUE(std::getline(log, line));
  EXPECT_EQ(parseJson(line)->at("at"), 1765000000000);
}

}  // namespace
}  // namespace vantle::platform
