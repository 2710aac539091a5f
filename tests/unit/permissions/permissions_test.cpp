// Permission states, the gate, the automation check table and the status answer, against a fake
// system and a manual clock.
#include "permissions/permissions.h"

#include <gtest/gtest.h>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <deque>
#include <map>
#include <set>

#include "core/helper_failure.h"
#include "permissions/automation.h"

namespace vantle {
namespace {

using namespace std::chrono_literals;
// In nanoseconds, so 1.5 s. Advancing the manual clock by 1400 ms leaves a caller waiting, and 100
// ms more lands exactly on its deadline.
constexpr uint64_t kWait = 1'500'000'000;
const std::string kMail = "com.apple.mail";
const std::string kMessages = "com.apple.MobileSMS";
const std::string kSafari = "com.apple.Safari";
const std::string kSystemEvents = "com.apple.systemevents";

// Sleeps end only when the test advances the clock.
class ManualClock {
 public:
  explicit ManualClock(asio::io_context& io) : io_(io) {}
  // The returned callable keeps a pointer to this clock, so the clock must outlive whatever holds
  // it.
  Sleep sleep() {
    return [this](std::chrono::nanoseconds d) -> Awaitable<void> {
      auto event = std::make_shared<MainEvent>(io_.get_executor());
      // The deadline counts from the manual time at which the sleep begins, so two sleeps of the
      // same length begun at different times end at different times.
      sleepers_.push_back({now_ + d, event});
      co_await event->wait();
    };
  }
  void advance(std::chrono::nanoseconds d) {
    // Time moves first, so a sleeper due exactly now counts as due. Finished sleepers leave the
    // list before the poll, because a coroutine resumed by the poll may sleep again and append to
    // the same list.
    now_ += d;
    for (auto& s : sleepers_) {
      if (s.deadline <= now_) s.event->set();
    }
    std::erase_if(sleepers_, [&](const auto& s) { return s.deadline <= now_; });
    io_.poll();
  }

 private:
  struct Sleeper {
    std::chrono::nanoseconds deadline;
    // Shared with the sleeping coroutine, which still holds the event after advance() has dropped
    // this entry.
    std::shared_ptr<MainEvent> event;
  };
  asio::io_context& io_;
  std::chrono::nanoseconds now_{0};
  std::vector<Sleeper> sleepers_;
};

// The system as the probe sees it; checks and asks answer when the test says so.
class FakeSystem {
 public:
  explicit FakeSystem(asio::io_context& io) : io_(io) {}

  // Every app the tests name starts out installed, and none is running. Tests change these sets
  // directly, and the probe reads them afresh at each call.
  std::set<std::string> installed{kMail, kMessages, kSafari, kSystemEvents};
  std::set<std::string> running, hidden;
  // Calls counted per app. Reading a count with [] inserts a zero entry, so a test that relies on
  // empty() or size() must not first look up an app that was never called.
  std::map<std::string, int> checks, asks, launches, quits, remembers;
  std::map<std::string, PermissionState> defaults;

  // Each callback captures this object, so it must outlive every task started with the probe.
  AutomationProbe probe() {
    return AutomationProbe{
        .installed = [this](const std::string& b) { return installed.count(b) > 0; },
        .running = [this](const std::string& b) { return running.count(b) > 0; },
        .check = [this](std::string b) -> Awaitable<int32_t> {
          // Counted before the coroutine suspends, so a test can see that a check has begun while
          // its answer is still outstanding.
          ++checks[b];
          co_return co_await pending(pendingChecks_[b]);
        },
        .ask = [this](std::string b) -> Awaitable<int32_t> {
          ++asks[b];
          co_return co_await pending(pendingAsks_[b]);
        },
        .launchHidden = [this](std::string b) -> Awaitable<void> {
          // The launch finishes without waiting for the test and leaves the app both running and
          // hidden, the two conditions the hidden callback below requires.
          ++launches[b];
          running.insert(b);
          hidden.insert(b);
          co_return;
        },
        .remembered = [this](const std::string& b) -> std::optional<PermissionState> {
          // Uses find, not [], so that a lookup adds no entry and defaults.empty() still proves
          // that nothing was remembered.
          auto it = defaults.find(b);
          return it == defaults.end() ? std::nullopt : std::optional(it->second);
        },
        .remember = [this](std::string b, PermissionState s) -> Awaitable<void> {
          ++remembers[b];
          defaults[b] = s;
          co_return;
        },
        .hidden = [this](const std::string& b) { return running.count(b) && hidden.count(b); },
        .quit =
            [this](const std::string& b) {
              ++quits[b];
              // The app stays in the hidden set, but the hidden callback also requires it to be
              // running and so answers false after a quit.
              running.erase(b);
            },
    };
  }

  // Answers the oldest outstanding check for the app and runs whatever was waiting on it before
  // returning. finishAsk does the same for asks.
  void finishCheck(const std::string& b, int32_t status) { finish(pendingChecks_[b], status); }
  void finishAsk(const std::string& b, int32_t status) { finish(pendingAsks_[b], status); }

 private:
  struct Pending {
    explicit Pending(asio::io_context& io) : done(io.get_executor()) {}
    MainEvent done;
    int32_t status = 0;
  };
  Awaitable<int32_t> pending(std::deque<std::shared_ptr<Pending>>& queue) {
    // The queue and the suspended coroutine share ownership, so the status can still be read after
    // finish() has popped the entry.
    auto p = std::make_shared<Pending>(io_);
    queue.push_back(p);
    co_await p->done.wait();
    co_return p->status;
  }
  void finish(std::deque<std::shared_ptr<Pending>>& queue, int32_t status) {
    // Fails when the code under test never made the call that the test is answering. The assertion
    // leaves only this function, so the test itself carries on.
    ASSERT_FALSE(queue.empty());
    auto p = queue.front();
    queue.pop_front();
    // The status must be stored before the event is set, since the woken coroutine returns it
    // straight away.
    p->status = status;
    p->done.set();
    io_.poll();
  }

  asio::io_context& io_;
  std::map<std::string, std::deque<std::shared_ptr<Pending>>> pendingChecks_, pendingAsks_;
};

class AutomationTest : public ::testing::Test {
 protected:
  // Declared first because the guard, the clock and the fake system are all built from it. The
  // clock likewise has to precede the checks, which take its sleep.
  asio::io_context io;
  // Without outstanding work a poll would stop the context, and later polls would run nothing
  // until a restart.
  asio::executor_work_guard<asio::io_context::executor_type> busy =
      asio::make_work_guard(io);  // poll never stops it
  ManualClock clock{io};
  FakeSystem system{io};
  AutomationChecks checks{kWait, clock.sleep()};

  // Starts a task; its result appears in the returned slot once it has finished.
  template <class T>
  std::shared_ptr<std::optional<T>> start(Awaitable<T> task) {
    // The slot stays empty while the task is suspended, and also when it ends with an exception.
    // The completion handler shares ownership, so a test may ignore the returned pointer.
    auto slot = std::make_shared<std::optional<T>>();
    asio::co_spawn(io, std::move(task), [slot](std::exception_ptr e, T value) {
      if (!e) *slot = std::move(value);
    });
    // Runs the task to its first real suspension, so call counts and immediate answers can be
    // checked as soon as start() returns.
    io.poll();
    return slot;
  }
};

TEST(PermissionStateTest, WireStringsRoundTripExactly) {
  for (auto s : {PermissionState::granted, PermissionState::denied, PermissionState::not_asked,
                 PermissionState::unknown, PermissionState::missing_app}) {
    EXPECT_EQ(permissionState(wireString(s)), s);
  }
  // Parsing is exact: a different case, a leading space or an empty string gives no state instead
  // of a near match.
  EXPECT_FALSE(permissionState("Granted"));
  EXPECT_FALSE(permissionState(" granted"));
  EXPECT_FALSE(permissionState(""));
}

TEST(PermissionStateTest, StatusMappings) {
  using P = PermissionState;
  struct Row {
    int32_t raw;
    P input, contacts, calendar;
  };
  // The same raw number means different things to each source: 0 is granted for input monitoring
  // but not_asked for the other two. The values 4 and 9 show the fallbacks, which differ as well:
  // not_asked, unknown and denied.
  for (const Row& r : std::vector<Row>{{0, P::granted, P::not_asked, P::not_asked},
                                       {1, P::denied, P::denied, P::denied},
                                       {2, P::not_asked, P::denied, P::denied},
                                       {3, P::not_asked, P::granted, P::granted},
                                       {4, P::not_asked, P::unknown, P::denied},
                                       {9, P::not_asked, P::unknown, P::denied}}) {
    EXPECT_EQ(Permissions::fromInputMonitoringAccess(r.raw), r.input) << r.raw;
    EXPECT_EQ(Permissions::fromContactsStatus(r.raw), r.contacts) << r.raw;
    EXPECT_EQ(Permissions::fromCalendarStatus(r.raw), r.calendar) << r.raw;
  }
}

TEST(PermissionStateTest, TheGateRefusesEveryStateButGrantedAlike) {
  EXPECT_NO_THROW(Permissions::require(PermissionState::granted));
  for (auto s : {PermissionState::denied, PermissionState::not_asked, PermissionState::unknown,
                 PermissionState::missing_app}) {
    try {
      Permissions::require(s);
      // Records the failure without leaving the loop, so the remaining states are still tried.
      ADD_FAILURE() << wireString(s);
    } catch (const HelperFailure& f) {
      // One code and message for all four states, so the failure does not tell a caller which
      // state caused it.
      EXPECT_EQ(f, HelperFailure("os_permission", "This operation needs permission in System Settings."));
    }
  }
}

TEST_F(AutomationTest, ConcurrentReadingsShareOneCheckAndRememberOnce) {
  system.running.insert(kMail);
  std::vector<std::shared_ptr<std::optional<PermissionState>>> readings;
  // Every start() returns with its reading suspended, so all 25 are waiting before the single
  // check is answered.
  for (int i = 0; i < 25; ++i) readings.push_back(start(Automation::status(kMail, system.probe(), &checks)));
  EXPECT_EQ(system.checks[kMail], 1);
  EXPECT_TRUE(checks.asking(kMail));
  system.finishCheck(kMail, 0);
  for (auto& r : readings) EXPECT_EQ(*r, PermissionState::granted);
  EXPECT_EQ(system.remembers[kMail], 1);
  EXPECT_EQ(system.defaults[kMail], PermissionState::granted);
  EXPECT_FALSE(checks.asking(kMail));
}

TEST_F(AutomationTest, ASlowCheckAnswersUnknownAfterTheWaitAndIsStillRemembered) {
  auto first = start(Automation::status(kMail, system.probe(), &checks));
  clock.advance(1400ms);
  // Joins the check already running, but its wait counts from its own start: begun at 1.4 s, it
  // ends at 2.9 s, while the first caller's ends at 1.5 s.
  auto second = start(Automation::status(kMail, system.probe(), &checks));
  EXPECT_FALSE(*first);
  clock.advance(100ms);  // the first caller's wait has run out
  EXPECT_EQ(*first, PermissionState::unknown);
  EXPECT_FALSE(*second);
  clock.advance(1400ms);
  EXPECT_EQ(*second, PermissionState::unknown);
  // Giving up on the wait is not an answer, so the two unknown results leave nothing remembered.
  EXPECT_TRUE(system.defaults.empty());
  system.finishCheck(kMail, -1743);  // at 3 s
  // No caller is waiting any more, yet the late answer is still written.
  EXPECT_EQ(system.defaults[kMail], PermissionState::denied);
  auto third = start(Automation::status(kMail, system.probe(), &checks));
  // The first check has finished, so this reading starts a second one instead of joining it.
  EXPECT_EQ(system.checks[kMail], 2);
  system.finishCheck(kMail, -1744);
  // A definite new answer wins over the remembered denied.
  EXPECT_EQ(*third, PermissionState::not_asked);
}

TEST_F(AutomationTest, AnIndefiniteStatusFallsBackToTheRememberedState) {
  auto first = start(Automation::status(kSafari, system.probe(), &checks));
  // This status settles nothing. With no remembered state the reading is unknown, and the status
  // itself is not remembered.
  system.finishCheck(kSafari, -600);
  EXPECT_EQ(*first, PermissionState::unknown);
  EXPECT_TRUE(system.defaults.empty());
  system.defaults[kSafari] = PermissionState::granted;
  auto second = start(Automation::status(kSafari, system.probe(), &checks));
  system.finishCheck(kSafari, -600);
  EXPECT_EQ(*second, PermissionState::granted);
}

TEST_F(AutomationTest, WhileAnAskIsInFlightReadingsAnswerUnknownAtOnce) {
  system.running.insert(kMail);
  auto request = start(Permissions::requestAutomation(kMail, system.probe(), &checks));
  EXPECT_EQ(system.asks[kMail], 1);
  EXPECT_TRUE(checks.asking(kMail));
  // The outer optional tells that the check finished at once. The value inside is empty because no
  // check was made while the ask is open.
  auto passive = start(checks.check(kMail, system.probe()));
  ASSERT_TRUE(*passive);
  EXPECT_FALSE(**passive);
  EXPECT_EQ(*start(Automation::status(kMail, system.probe(), &checks)), PermissionState::unknown);
  EXPECT_EQ(*start(Automation::current(kMail, system.probe(), &checks)), PermissionState::unknown);
  // A second request does not prompt again: it returns at once with an "asking" flag, and the ask
  // count stays at 1. The flag is absent from the first request's final answer.
  EXPECT_EQ(*start(Permissions::requestAutomation(kMail, system.probe(), &checks)),
            (Json{{"state", "unknown"}, {"asking", true}}));
  EXPECT_EQ(system.asks[kMail], 1);
  EXPECT_EQ(system.checks[kMail], 0);
  system.finishAsk(kMail, 0);
  EXPECT_EQ(*request, (Json{{"state", "granted"}}));
  EXPECT_FALSE(checks.asking(kMail));
}

TEST_F(AutomationTest, APassiveCheckCountsAsAskingOnlyWhileNothingIsAsked) {
  system.running.insert(kMail);
  start(Automation::status(kSafari, system.probe(), &checks));
  EXPECT_TRUE(checks.asking(kSafari));
  start(Automation::request(kMail, system.probe(), &checks));
  // An open ask for Mail hides Safari's passive check from asking(). The check is still running
  // and counts again once the ask is answered.
  EXPECT_FALSE(checks.asking(kSafari));
  EXPECT_TRUE(checks.asking(kMail));
  system.finishAsk(kMail, 0);
  EXPECT_TRUE(checks.asking(kSafari));
  system.finishCheck(kSafari, 0);
  EXPECT_FALSE(checks.asking(kSafari));
}

TEST_F(AutomationTest, AMissingAppTouchesNothing) {
  system.installed.clear();
  EXPECT_EQ(*start(Automation::status(kMail, system.probe(), &checks)), PermissionState::missing_app);
  EXPECT_EQ(*start(Automation::current(kMail, system.probe(), &checks)), PermissionState::missing_app);
  EXPECT_EQ(*start(Automation::request(kMail, system.probe(), &checks)), PermissionState::missing_app);
  // Tested with empty(), since reading the counts with [] would itself add entries.
  EXPECT_TRUE(system.checks.empty() && system.asks.empty() && system.launches.empty() &&
              system.remembers.empty());
}

TEST_F(AutomationTest, RequestQuitsOnlyAnAppItLaunchedThatIsStillHidden) {
  struct Case {
    std::string app;
    bool runningBefore;
    bool shownMeanwhile;
    bool quit;
  };
  // In order: launched and still hidden, so quit; launched but shown meanwhile, so kept; already
  // running, so kept although hidden; System Events, which is kept even when the request launched
  // it.
  for (const Case& c : std::vector<Case>{{kMail, false, false, true},
                                         {kMail, false, true, false},
                                         {kMail, true, false, false},
                                         {kSystemEvents, false, false, false}}) {
    // A new system for each case keeps the counts apart, while the check table is shared. Each ask
    // is answered before the next case, so none is left open in the table.
    FakeSystem fresh(io);
    if (c.runningBefore) {
      fresh.running.insert(c.app);
      fresh.hidden.insert(c.app);
    }
    auto answer = start(Automation::request(c.app, fresh.probe(), &checks));
    EXPECT_EQ(fresh.launches[c.app], c.runningBefore ? 0 : 1);
    if (c.shownMeanwhile) fresh.hidden.erase(c.app);
    fresh.finishAsk(c.app, -1743);
    EXPECT_EQ(*answer, PermissionState::denied);
    EXPECT_EQ(fresh.defaults[c.app], PermissionState::denied);
    EXPECT_EQ(fresh.quits[c.app], c.quit ? 1 : 0) << c.app << c.runningBefore << c.shownMeanwhile;
  }
}

TEST_F(AutomationTest, RequestWithAnIndefiniteAnswerWritesNothing) {
  system.running.insert(kMail);
  system.defaults[kMail] = PermissionState::granted;
  auto answer = start(Automation::request(kMail, system.probe(), &checks));
  system.finishAsk(kMail, -1708);
  // The remembered state is returned when the ask settles nothing, and it is not written again.
  EXPECT_EQ(*answer, PermissionState::granted);
  EXPECT_EQ(system.remembers[kMail], 0);
}

TEST_F(AutomationTest, CurrentLaunchesFirstButNeverJoinsARunningCheck) {
  start(Automation::status(kMessages, system.probe(), &checks));
  // Answers at once while another check is open, without launching the app or waiting for that
  // check.
  EXPECT_EQ(*start(Automation::current(kMessages, system.probe(), &checks)), PermissionState::unknown);
  EXPECT_EQ(system.launches[kMessages], 0);
  system.finishCheck(kMessages, -600);

  auto reading = start(Automation::current(kMessages, system.probe(), &checks));
  EXPECT_EQ(system.launches[kMessages], 1);
  system.finishCheck(kMessages, -600);
  EXPECT_EQ(*reading, PermissionState::unknown);  // no fallback to the remembered state
  // Unlike a request, this reading leaves the app it launched running, even though it is still
  // hidden.
  EXPECT_EQ(system.quits[kMessages], 0);
}

TEST_F(AutomationTest, StatusAnswersEveryKeyFromItsSources) {
  system.running = {kMail, kMessages};
  GrantReads reads{
      .accessibility = [] { return true; },
      .screenRecording = [] { return false; },
      .inputMonitoring = [] { return PermissionState::not_asked; },
      .contacts = [] { return PermissionState::unknown; },
      .calendar = [] { return PermissionState::denied; },
  };
  system.installed.erase(kSafari);
  auto answer = start(Permissions::status(true, system.probe(), &checks, reads));
  EXPECT_EQ(system.launches[kSystemEvents], 1);
  // The lookup above can add only the System Events entry, so a size of 1 proves that no other app
  // was launched.
  EXPECT_EQ(system.launches.size(), 1u);
  system.finishCheck(kSystemEvents, 0);
  clock.advance(1500ms);  // Mail and Messages never answer
  ASSERT_TRUE(*answer);
  // Mail and Messages read unknown because their waits ran out, and stay under "asking" because
  // their checks are still open. Safari is not installed, so it has no check to list.
  EXPECT_EQ(**answer, Json::parse(R"({
    "accessibility": "granted", "screen_recording": "denied", "input_monitoring": "not_asked",
    "contacts": "unknown", "calendar": "denied",
    "automation": {"messages": "unknown", "mail": "unknown", "system_events": "granted", "safari": "missing_app"},
    "asking": ["mail", "messages"]})"));
}

}  // namespace
}  // namespace vantle
