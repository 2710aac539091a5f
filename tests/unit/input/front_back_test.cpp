#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "build_settings.h"
#include "core/helper_failure.h"
#include "input/front_history.h"
#include "input/front_mac.h"
#include "input/live_front_back_service.h"
#include "run_task.h"
#include "temp_desktop.h"

namespace vantle {
namespace {

using test_support::runTask;

const FrontApp kNotes{10, "Notes", "com.apple.Notes", 1765000000.0};
const FrontApp kSafari{20, "Safari", "com.apple.Safari", std::nullopt};
const FrontApp kChrome{30, "Google Chrome", "com.google.Chrome", std::nullopt};

TEST(FrontHistory, KeepsTheNewest32ChangesAndNoRepeatedPid) {
  FrontHistory history;
  for (int32_t pid = 1; pid <= 33; ++pid) {
    history.record({pid, "", "", std::nullopt}, pid, false);
    history.record({pid, "", "", std::nullopt}, pid + 0.5, true);  // a re-activation is no change
  }
  ASSERT_EQ(history.entries().size(), 32u);
  EXPECT_EQ(history.entries().front().app.pid, 2);
  EXPECT_EQ(history.entries().back().at, 33);
  EXPECT_FALSE(history.entries().back().held);
}

TEST(FrontHistory, BeforeNeedsTheLastEntryInsideTheWindowAndTheOneBeforeItEarlier) {
  FrontHistory history;
  EXPECT_EQ(history.before(20, 0, 100), std::nullopt);
  history.record(kNotes, 10, false);
  EXPECT_EQ(history.before(10, 0, 100), std::nullopt);  // one entry
  history.record(kSafari, 20, false);
  struct Case {
    int32_t pid;
    double since, until;
    bool found;
  };
  for (const Case& c : std::vector<Case>{
           {20, 11, 20, true},     // the browser's entry at the inclusive end
           {20, 20, 30, true},     // ... at the inclusive start
           {20, 10.5, 20, true},   // Notes at 10 is strictly before 10.5
           {20, 10, 30, false},    // Notes recorded at the window's start
           {20, 21, 30, false},    // the browser's entry before the window
           {20, 11, 19.5, false},  // ... after it
           {10, 0, 100, false},    // not the last entry
       }) {
    auto found = history.before(c.pid, c.since, c.until);
    EXPECT_EQ(found.has_value(), c.found) << c.since << " " << c.until;
    if (found) {
      EXPECT_EQ(*found, kNotes);
    }
  }
}

TEST(FrontStall, HeldBeforeTheFirstTickAndForThreeQuartersOfASecondAfterAStall) {
  FrontStall stall;
  EXPECT_TRUE(stall.held(0));
  stall.ticked(0);
  EXPECT_FALSE(stall.held(0.75));  // not more than 0.75 after the last tick
  EXPECT_TRUE(stall.held(0.76));   // the ticker is behind
  stall.ticked(0.75);              // a gap of exactly 0.75 is no stall
  EXPECT_EQ(stall.ended, std::nullopt);
  stall.ticked(2.0);  // a stall ended
  EXPECT_EQ(stall.ended, 2.0);
  EXPECT_TRUE(stall.held(2.0));
  stall.ticked(2.25);
  EXPECT_TRUE(stall.held(2.74));
  EXPECT_FALSE(stall.held(2.75));
}

TEST(FrontInput, SinceIsTheLeastReadingUnlessOneIsUnusable) {
  using platform::EventType;
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  auto readings = [](EventType odd, double value) {
    return [odd, value](EventType type) { return type == odd ? value : 30.0; };
  };
  EXPECT_EQ(FrontInput::since(readings(EventType::keyUp, 2.5)), 2.5);
  EXPECT_EQ(FrontInput::since(readings(EventType::flagsChanged, 0)), 0.0);
  EXPECT_EQ(FrontInput::since(readings(EventType::mouseMoved, 1)), 30.0);  // not a press
  for (double bad : {nan, inf, -inf, -0.5})
    EXPECT_EQ(FrontInput::since(readings(EventType::keyDown, bad)), std::nullopt);

  EXPECT_EQ(FrontInput::theirs(std::nullopt, 110, 100), std::nullopt);
  EXPECT_EQ(FrontInput::theirs(11.0, 110, 100), true);   // exactly 1.0 s before the window's start
  EXPECT_EQ(FrontInput::theirs(11.5, 110, 100), false);  // a moment earlier
}

// A FrontSystem whose answers a test sets; it records what it was asked to raise.
struct FakeFront final : FrontSystem {
  struct State {
    bool trusted = true;
    std::optional<FrontApp> front;
    std::optional<double> since = 20.0;
    Handler handler;
    std::set<int32_t> own{100, 101};
    bool raises = true;
    std::vector<FrontApp> raised;
  };
  explicit FakeFront(std::shared_ptr<State> s) : s(std::move(s)) {}
  bool trusted() override { return s->trusted; }
  std::optional<FrontApp> front() override { return s->front; }
  std::optional<double> sinceInput() override { return s->since; }
  void watch(Handler handler) override { s->handler = std::move(handler); }
  std::set<int32_t> ownPids() override { return s->own; }
  Awaitable<bool> raise(FrontApp app) override {
    s->raised.push_back(app);
    co_return s->raises;
  }
  std::shared_ptr<State> s;
};

// Notes in front at start-up (990 s), Safari activated at 999.5 s; the request names 999.5 s
// give or take 0.5 s, at 1000 s, with the last press 20 s ago: every step passes.
class GiveBack : public ::testing::Test {
 public:
  void SetUp() override {
    system->front = kNotes;
    now = 990;
    service =
        std::make_unique<LiveFrontBackService>(std::make_unique<FakeFront>(system), [this] { return now; });
    activate(kSafari, 999.5);
    now = 1000;
  }
  void activate(const FrontApp& app, double at, bool held = false) {
    now = at;
    system->front = app;
    system->handler(app, held);
  }
  Json giveBack(double atMs = 999'500, int withinMs = 500) {
    return runTask(service->giveBack({static_cast<int64_t>(atMs), withinMs}));
  }
  static Json refusal(const char* reason) { return {{"given", false}, {"reason", reason}}; }

  std::shared_ptr<FakeFront::State> system = std::make_shared<FakeFront::State>();
  double now = 0;
  std::unique_ptr<LiveFrontBackService> service;
};

TEST_F(GiveBack, RaisesTheAppBeforeTheBrowser) {
  EXPECT_EQ(giveBack(), Json({{"given", true}, {"app", "Notes"}}));
  ASSERT_EQ(system->raised.size(), 1u);
  EXPECT_EQ(system->raised[0], kNotes);
}

TEST_F(GiveBack, EachStepRefusesInOrder) {
  struct Case {
    const char* name;
    std::function<void(GiveBack&)> change;
    Json answer;
  };
  const std::string app(settings::appBundleId);
  const std::vector<Case> cases = {
      {"late",
       [](GiveBack& t) {
         t.system->trusted = false;
         t.now = 1000.5 + 1e-6;
       },
       refusal("late")},
      {"no front app",
       [](GiveBack& t) {
         t.system->front.reset();
         t.system->since.reset();
       },
       refusal("not_in_front")},
      {"front is no browser", [](GiveBack& t) { t.system->front = kNotes; }, refusal("not_in_front")},
      {"browser after another browser",
       [](GiveBack& t) {
         t.activate(kChrome, 998);
         t.activate(kSafari, 999.5);
         t.now = 1000;
         t.system->since.reset();
       },
       refusal("none")},
      {"held observation",
       [](GiveBack& t) {
         t.activate(kNotes, 998);
         t.activate(kSafari, 999.5, true);
         t.now = 1000;
       },
       refusal("unknown")},
      {"no reading",
       [](GiveBack& t) {
         t.system->since.reset();
         t.system->trusted = false;
       },
       refusal("unknown")},
      {"a press 1.0 s before the window",
       [](GiveBack& t) {
         t.system->since = 2.0;
         t.system->trusted = false;
       },
       refusal("person")},
      {"own process",
       [](GiveBack& t) {
         t.system->own.insert(kNotes.pid);
         t.system->trusted = false;
       },
       {{"given", false}, {"reason", "vantle"}, {"input", false}}},
      {"the assistant's family",
       [app](GiveBack& t) {
         t.activate({11, "Vantle Agent", app + ".agent", std::nullopt}, 995);
         t.activate(kSafari, 999.5);
         t.now = 1000;
         t.system->trusted = false;
       },
       {{"given", false}, {"reason", "vantle"}, {"input", false}}},
      {"not trusted",
       [](GiveBack& t) { t.system->trusted = false; },
       {{"given", false}, {"reason", "accessibility"}, {"app", "Notes"}}},
      {"refused",
       [](GiveBack& t) { t.system->raises = false; },
       {{"given", false}, {"reason", "refused"}, {"app", "Notes"}}},
  };
  for (const auto& c : cases) {
    SetUp();
    c.change(*this);
    EXPECT_EQ(giveBack(), c.answer) << c.name;
    if (c.answer.value("reason", "") != "refused") {
      EXPECT_TRUE(system->raised.empty()) << c.name;
    }
    system = std::make_shared<FakeFront::State>();
  }
}

TEST_F(GiveBack, TheWindowBoundsAreInclusive) {
  now = 999.5;
  EXPECT_EQ(giveBack(999'500, 0), Json({{"given", true}, {"app", "Notes"}}));  // recorded at exactly "at"
  now = 1000;
  EXPECT_EQ(giveBack(999'000, 500)["given"], true);  // at the window's end
  EXPECT_EQ(giveBack(999'400, 0), refusal("late"));
  now = 999;
  EXPECT_EQ(giveBack(999'400, 0), refusal("none"));  // the browser came after the window
  now = 1000;
  EXPECT_EQ(giveBack(999'500, 9'500), refusal("none"));  // Notes came at the window's start
  // A press a moment more than 1.0 s before the window's start is not the person's.
  system->since = 2.0 + 1.0 / 64;
  EXPECT_EQ(giveBack()["given"], true);
}

TEST_F(GiveBack, OneEntryIsNone) {
  system = std::make_shared<FakeFront::State>();
  system->front = kSafari;
  service =
      std::make_unique<LiveFrontBackService>(std::make_unique<FakeFront>(system), [this] { return now; });
  EXPECT_EQ(giveBack(), refusal("none"));
  EXPECT_EQ(service->history().entries().size(), 1u);
}

TEST_F(GiveBack, Presses) {
  EXPECT_EQ(service->presses(), Json({{"seconds", 20.0}}));
  system->since.reset();
  EXPECT_EQ(service->presses(), Json({{"seconds", nullptr}}));
}

// The live system over a simulated desktop.
class FrontMacTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desk.write("grants.json", {{"accessibility", true}});
    apps(kNotes.pid + 4194304);
  }
  void apps(int32_t front, Json safari = {{"launchDate", 1765000000.0}}) {
    safari.update({{"pid", 4194306}, {"name", "Safari"}, {"bundleId", "com.apple.Safari"}});
    desk.write(
        "apps.json",
        {{"front", front},
         {"running", {{{"pid", 4194314}, {"name", "Notes"}, {"bundleId", "com.apple.Notes"}}, safari}}});
  }
  test_support::TempDesktop desk{"front-mac"};
};

TEST_F(FrontMacTest, ReportsActivationsOnTheMainThread) {
  asio::io_context context;
  FrontMac system(desk.desktop(), context.get_executor());
  EXPECT_EQ(system.front()->name, "Notes");
  std::vector<std::pair<FrontApp, bool>> seen;
  system.watch([&](const FrontApp& app, bool held) { seen.emplace_back(app, held); });
  auto runUntil = [&](std::size_t count) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (seen.size() < count && std::chrono::steady_clock::now() < deadline)
      context.run_for(std::chrono::milliseconds(20));
  };
  apps(4194306);  // before the watch has started following the desktop: reported when it starts
  runUntil(1);
  apps(4194314);  // after
  runUntil(2);
  context.run_for(std::chrono::milliseconds(100));  // and each once
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].first, (FrontApp{4194306, "Safari", "com.apple.Safari", 1765000000.0}));
  EXPECT_FALSE(seen[0].second);  // the ticker has ticked
  EXPECT_EQ(seen[1].first.name, "Notes");
}

TEST_F(FrontMacTest, RaisesOnlyTheVeryAppRecorded) {
  const FrontApp safari{4194306, "Safari", "com.apple.Safari", 1765000000.0};
  FrontApp relaunched = safari;
  relaunched.launched = 1765000001.0;
  FrontApp other = safari;
  other.bundleId = "com.apple.Notes";
  EXPECT_FALSE(FrontMac::raiseNow(desk.desktop(), relaunched));
  EXPECT_FALSE(FrontMac::raiseNow(desk.desktop(), other));
  EXPECT_FALSE(FrontMac::raiseNow(desk.desktop(), {4194399, "Gone", "", std::nullopt}));
  EXPECT_EQ(desk.file("apps.json")["front"], 4194314);

  EXPECT_TRUE(FrontMac::raiseNow(desk.desktop(), safari));
  EXPECT_EQ(desk.file("apps.json")["front"], 4194306);

  apps(4194314, {{"launchDate", 1765000000.0}, {"hang", true}});  // never answers within 1.0 s
  EXPECT_FALSE(FrontMac::raiseNow(desk.desktop(), safari));
}

}  // namespace
}  // namespace vantle
