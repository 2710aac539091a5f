/*
 * Runs the switch service against a fake Chrome, notes in memory and virtual time. A request
 * enters through the request table or straight through acting, the frame around a body: it checks
 * the request, notes the Chrome and raises its screen-reader flag if that is not on, runs the body
 * with a gate, then undoes both and adds pid and screenReader to the answer. The first tests
 * mostly give the frame small bodies of their own; the TurnOnTest ones let the real turn-on body
 * read and press switches on a fake page.
 */
#include "chrome/live_chrome_switch_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "chrome/chrome_operations.h"
#include "core/helper_failure.h"
#include "core/schema.h"
#include "fake_chrome.h"
#include "run_task.h"

namespace vantle {
namespace {

using namespace chrome_test;
using test_support::runTask;

constexpr int32_t kChrome = 812;
constexpr int64_t kMe = 640;
const std::string kId(32, 'a');

class ChromeSwitchTest : public ::testing::Test {
 protected:
  ChromeSwitchTest() { app_ = system_->addChrome(kChrome); }

  // before is an absolute time on the virtual clock. The default of 60 seconds lies beyond the
  // 15-second budget, so the budget is the limit unless a test passes less.
  Json args(double beforeSeconds = 60) {
    return {{"app", std::to_string(kChrome)},
            {"ids", {kId}},
            {"name", "Vantle"},
            {"before", time_.millis() + beforeSeconds * 1000}};
  }
  // A request as the helper serves it: through its row's shape and decode.
  Json run(Json request) {
    return runTask(context_, table_.admit("chrome.turnOnVantle", std::move(request))([](Json) {}));
  }
  // Calls the frame directly with a body of the test's choice, past the table's shape and decode.
  Json runBody(Json request, LiveChromeSwitchService::Body body) {
    return runTask(context_, service_.acting(frameArguments(request), 15.0, std::move(body)));
  }
  std::optional<HelperFailure> failure(Json request) {
    try {
      run(std::move(request));
    } catch (const HelperFailure& f) {
      return f;
    }
    return std::nullopt;
  }
  void recover() {
    // recover has no result, so it is wrapped in a coroutine that returns one. The lambda has a
    // name because its coroutine reads this through the closure, which must live until the run
    // ends.
    auto task = [this]() -> Awaitable<bool> {
      co_await service_.recover();
      co_return true;
    };
    runTask(context_, task());
  }
  // A service of its own, with other pauses or a fresh end-of-input state.
  std::unique_ptr<LiveChromeSwitchService> freshService(ChromeSwitchSettings settings, Sleep sleep) {
    // Shares the system, notes and clock with service_, so both act on the same flags. It takes
    // every other helper for alive.
    return std::make_unique<LiveChromeSwitchService>(
        system_, notes_, time_.clock(), kMe, [](int64_t) { return true; }, settings, std::move(sleep));
  }
  // A body that answers at once.
  static LiveChromeSwitchService::Body answering(Json answer) {
    return [answer](int32_t, std::vector<std::string>, std::string,
                    std::shared_ptr<ActGate>) -> Awaitable<Json> { co_return answer; };
  }

  asio::io_context context_;
  VirtualTime time_;
  std::shared_ptr<FakeChromeSystem> system_ = std::make_shared<FakeChromeSystem>();
  std::shared_ptr<MemoryNotes> notes_ = std::make_shared<MemoryNotes>();
  // Looked up when the service asks, so a test can add helpers later.
  std::set<int64_t> alive_{kMe};
  // Members are built in this order: the service needs the fakes and the clock before it, and the
  // table needs the service.
  LiveChromeSwitchService service_{system_,
                                   notes_,
                                   time_.clock(),
                                   kMe,
                                   [this](int64_t pid) { return alive_.contains(pid); },
                                   ChromeSwitchSettings{},
                                   time_.sleep()};
  RequestSchema table_{chromeOperations(service_)};
  std::shared_ptr<FakeNode> app_;
};

TEST_F(ChromeSwitchTest, RequestFailuresComeFirst) {
  // The app is bad as well, so the code shows that the permission is checked before the arguments.
  system_->isTrusted = false;
  auto untrusted = args();
  untrusted["app"] = "bad";
  EXPECT_EQ(failure(untrusted)->code(), "os_permission");
  system_->isTrusted = true;
  // The pid has to be a JSON string of digits alone, above 0 and small enough for a 32-bit pid:
  // 99999999999 is too large, and the number 812 has the wrong type.
  for (Json app :
       {Json("+812"), Json("8 12"), Json("0"), Json("99999999999"), Json(""), Json(812), Json("812 ")}) {
    auto request = args();
    request["app"] = app;
    EXPECT_EQ(failure(request), HelperFailure::badInput()) << app;
  }
  for (const char* key : {"app", "name", "before"}) {
    auto request = args();
    request.erase(key);
    EXPECT_EQ(failure(request), HelperFailure::badInput()) << key;
  }
  auto request = args();
  request["name"] = std::string(201, 'n');
  EXPECT_EQ(failure(request), HelperFailure::badInput());
}

TEST_F(ChromeSwitchTest, ProfilesReadTheAppAfterTheTrust) {
  auto profiles = [this](Json request) -> std::string {
    try {
      runTask(context_, table_.admit("chrome.profiles", std::move(request))([](Json) {}));
      return "answered";
    } catch (const HelperFailure& f) {
      return f.code();
    }
  };
  system_->isTrusted = false;
  EXPECT_EQ(profiles({{"app", "bad"}}), "os_permission");
  system_->isTrusted = true;
  for (Json request : {Json{{"app", "bad"}}, Json{{"app", "0"}}, Json::object()}) {
    EXPECT_EQ(profiles(request), "bad_input") << request;
  }
  EXPECT_EQ(runTask(context_, table_.admit("chrome.profiles", {{"app", "813"}})([](Json) {})),
            (Json{{"error", "not_running"}, {"pid", 813}}));
}

TEST_F(ChromeSwitchTest, RefusalsInTheirOrder) {
  auto request = args();
  request["app"] = "0812";  // process 812
  request["before"] = time_.millis();
  EXPECT_EQ(run(request), (Json{{"pressed", false}, {"reason", "timed_out"}, {"pid", kChrome}}));

  // The request is still out of time, yet not_running is the answer: the process is looked up
  // before the deadline is checked.
  request["app"] = "813";
  EXPECT_EQ(run(request), (Json{{"error", "not_running"}, {"pid", 813}}));

  // Running but not in chromes. Its process facts still name Chrome, so the signature is what
  // refuses it.
  system_->running.insert(900);
  request = args();
  request["app"] = "900";
  EXPECT_EQ(run(request), (Json{{"error", "not_supported"}, {"reason", "not_chrome"}, {"pid", 900}}));
  // The log covers the whole test, so the two earlier refusals came before any signature check or
  // flag read.
  EXPECT_EQ(system_->log, (std::vector<std::string>{"signed 900"}));  // its flag is never touched
}

TEST_F(ChromeSwitchTest, RaisesTheFlagAfterTheNoteAndPutsItBack) {
  // The service's own note is already there and must not be doubled; the note {1, 2} belongs to
  // another helper.
  notes_->notes = {{1, 2}, {kChrome, kMe}};
  std::vector<ChromeSwitchNote> notesAtRaise;
  // Copies the notes at the moment of raising. A helper that dies with the flag up can be
  // recovered from its note, so the note has to come first.
  system_->onSet = [&](int32_t, bool on) {
    if (on) notesAtRaise = notes_->notes;
  };
  std::optional<bool> flagInBody;
  auto body = [&](int32_t pid, std::vector<std::string> ids, std::string name,
                  std::shared_ptr<ActGate>) -> Awaitable<Json> {
    flagInBody = system_->flags[pid];
    co_return Json{{"ids", ids}, {"name", name}, {"pid", 1}};
  };
  auto request = args();
  // 31 letters, and 31 with a q, are no identifiers; they are dropped before the body gets the
  // list.
  request["ids"] = {std::string(31, 'a'), std::string(31, 'a') + "q", kId};
  auto answer = runBody(request, body);
  EXPECT_EQ(answer,
            (Json{{"ids", {kId}}, {"name", "Vantle"}, {"pid", kChrome}, {"screenReader", "put_back"}}));
  EXPECT_EQ(flagInBody, true);
  EXPECT_EQ(notesAtRaise, (std::vector<ChromeSwitchNote>{{1, 2}, {kChrome, kMe}}));
  EXPECT_EQ(notes_->notes, (std::vector<ChromeSwitchNote>{{1, 2}}));
  EXPECT_EQ(system_->flags[kChrome], false);
  EXPECT_EQ(service_.running(), 0u);
}

TEST_F(ChromeSwitchTest, FlagAnswers) {
  const struct {
    std::optional<bool> flag;
    bool unreadable;
    std::string screenReader;
    bool noteKept;
  } cases[] = {
      {true, false, "was_on", false},
      {false, false, "put_back", false},
      {std::nullopt, true, "left_on", true},  // unread counts as off; unread after is left on
  };
  for (const auto& c : cases) {
    system_->flags[kChrome] = c.flag;
    system_->unreadable = c.unreadable ? std::set<int32_t>{kChrome} : std::set<int32_t>{};
    notes_->notes.clear();
    notes_->writes = 0;
    auto answer = runBody(args(), answering({{"done", true}}));
    const bool raised = c.screenReader != "was_on";
    // A raised flag costs two writes, one adding the note and one removing it. When the flag
    // cannot be read afterwards the note stays, which leaves one write; a flag that was on costs
    // none.
    EXPECT_EQ(notes_->writes, raised ? (c.noteKept ? 1 : 2) : 0);
    EXPECT_EQ(notes_->notes.size(), c.noteKept ? 1u : 0u);
    EXPECT_EQ(answer["screenReader"], c.screenReader);
  }
  // A flag stuck on: left on, and the note stays for a later recovery.
  system_->unreadable.clear();
  system_->flags[kChrome] = false;
  // Lowering also ends with the flag on, since the hook runs after the value is set.
  system_->onSet = [&](int32_t pid, bool) { system_->flags[pid] = true; };
  notes_->notes.clear();
  EXPECT_EQ(runBody(args(), answering({}))["screenReader"], "left_on");
  EXPECT_EQ(notes_->notes, (std::vector<ChromeSwitchNote>{{kChrome, kMe}}));
}

TEST_F(ChromeSwitchTest, OneOperationPerChrome) {
  Json inner;
  auto body = [&](int32_t, std::vector<std::string>, std::string,
                  std::shared_ptr<ActGate>) -> Awaitable<Json> {
    // The first run still holds the Chrome. Waiting for it here would never end, because it waits
    // for this body, so the second call has to answer busy at once.
    inner = co_await service_.acting(frameArguments(args()), 15.0, answering({}));
    co_return Json::object();
  };
  runBody(args(), body);
  EXPECT_EQ(inner, (Json{{"error", "busy"}, {"pid", kChrome}}));
  EXPECT_EQ(runBody(args(), answering({}))["screenReader"], "put_back");  // free again
}

TEST_F(ChromeSwitchTest, TheDeadlineIsTheSoonerOfBeforeAndTheBudget) {
  // Each pair holds the seconds until before and the seconds expected: 60 is cut to the budget of
  // 15, while 3 is sooner and stands.
  for (auto [before, budget] : {std::pair{60.0, 15.0}, std::pair{3.0, 3.0}}) {
    WallTime deadline;
    auto body = [&](int32_t, std::vector<std::string>, std::string,
                    std::shared_ptr<ActGate> gate) -> Awaitable<Json> {
      deadline = gate->deadline();
      co_return Json::object();
    };
    const auto start = time_.now();
    runBody(args(before), body);
    EXPECT_EQ(deadline - start,
              std::chrono::duration_cast<WallTime::duration>(std::chrono::duration<double>(budget)));
  }
}

TEST_F(ChromeSwitchTest, StopClosesRunningGatesAndRefusesEarlierIssuedRequests) {
  bool stoppedInBody = false;
  auto body = [&](int32_t, std::vector<std::string>, std::string,
                  std::shared_ptr<ActGate> gate) -> Awaitable<Json> {
    service_.stop();
    stoppedInBody = !gate->going() && gate->stopped();
    co_return Json::object();
  };
  time_.advance(std::chrono::microseconds(600));  // the stop falls at N + 0.6 ms
  // n is the whole millisecond in which the stop falls. The stop at N + 0.6 lies between N and N +
  // 1, so a request issued at N is refused and one issued at N + 1 runs.
  const double n = std::floor(time_.millis());
  runBody(args(), body);
  EXPECT_TRUE(stoppedInBody);

  auto request = args();
  request["issued"] = n;
  EXPECT_EQ(runBody(request, answering({})),
            (Json{{"pressed", false}, {"reason", "stopped"}, {"pid", kChrome}}));
  request["issued"] = n + 1;
  EXPECT_EQ(runBody(request, answering({}))["screenReader"], "put_back");
}

TEST_F(ChromeSwitchTest, PutBackNowLowersRaisedFlagsAtOnce) {
  std::vector<std::string> logAfter;
  auto body = [&](int32_t, std::vector<std::string>, std::string,
                  std::shared_ptr<ActGate> gate) -> Awaitable<Json> {
    service_.putBackNow();
    logAfter = system_->log;
    co_return Json{{"stopped", gate->stopped()}};
  };
  auto answer = runBody(args(), body);
  EXPECT_EQ(logAfter.back(), "lower 812");
  EXPECT_EQ(answer["stopped"], true);
  EXPECT_EQ(answer["screenReader"], "put_back");  // lowered once more by the frame
  EXPECT_TRUE(notes_->notes.empty());
}

// The answer of a run ended by the end of input or by its request's cancellation.
const Json kStoppedRun{
    {"pressed", false}, {"reason", "stopped"}, {"screenReader", "put_back"}, {"pid", kChrome}};

TEST_F(ChromeSwitchTest, NoFlagIsRaisedAfterTheEndOfInput) {
  // Where the end-of-input step lands in a turn-on: no flag goes up after it, and the run ends as
  // stopped with the flag down and its note gone.
  for (const std::string landing : {"flag read", "note written", "flag raised"}) {
    // Each landing needs its own service, since a service raises no flag after its putBackNow.
    auto service = freshService(ChromeSwitchSettings{}, time_.sleep());
    system_->flags[kChrome] = false;
    std::atomic<bool> due{true};
    std::size_t endedAt = 0;
    // Called on a worker; the step runs on the main thread before the run resumes there.
    auto endInput = [&] {
      // Flags are read and notes written more than once in a run; the exchange lets the first time
      // post the step and no other.
      if (!due.exchange(false)) return;
      // Posted and not called here: the hook runs under a fake's lock, and putBackNow lowers flags
      // through the system, which would take its lock again.
      asio::post(context_, [&] {
        service->putBackNow();
        std::lock_guard guard(system_->mutex);
        endedAt = system_->log.size();
      });
    };
    system_->onRead = [&](int32_t) {
      if (landing == "flag read") endInput();
    };
    notes_->onWrite = [&] {
      if (landing == "note written") endInput();
    };
    system_->onSet = [&](int32_t, bool on) {
      if (on && landing == "flag raised") endInput();
    };
    // The app has no window, so a run that missed the step would end as no_page and not as
    // stopped.
    EXPECT_EQ(runTask(context_, service->turnOnVantle(frameArguments(args()))), kStoppedRun) << landing;
    EXPECT_FALSE(due) << landing;
    const std::vector<std::string> after(system_->log.begin() + endedAt, system_->log.end());
    EXPECT_EQ(std::count(after.begin(), after.end(), "raise 812"), 0) << landing;
    EXPECT_EQ(system_->flags[kChrome], false) << landing;
    EXPECT_TRUE(notes_->notes.empty()) << landing;
  }
}

TEST_F(ChromeSwitchTest, ACancelledRequestEndsItsRunAsStopped) {
  // The helper's shut-down cancels the request while the run raises the flag or pauses between
  // reads of a page that is not there: the run stops at once and still puts the flag back.
  for (const std::string landing : {"flag raised", "pause"}) {
    asio::cancellation_signal cancel;
    // Emitting is posted to the context, because a cancellation signal must not be used from a
    // worker thread while the run is on the context.
    auto cancelSoon = [&] { asio::post(context_, [&] { cancel.emit(asio::cancellation_type::terminal); }); };
    int pauses = 0;
    // A real timer in place of the virtual one, whose pauses end at once and leave nothing to
    // cancel.
    Sleep sleep = [&, real = steadySleep(true)](std::chrono::nanoseconds duration) -> Awaitable<void> {
      if (++pauses == 1 && landing == "pause") cancelSoon();
      co_await real(duration);
    };
    system_->onSet = [&](int32_t, bool on) {
      if (on && landing == "flag raised") cancelSoon();
    };
    ChromeSwitchSettings settings;
    settings.pauseNanoseconds = 3'600'000'000'000;  // an hour: only the cancellation ends a pause
    auto service = freshService(settings, sleep);
    system_->flags[kChrome] = false;

    std::optional<Json> answer;
    std::exception_ptr failure;
    // Keeps run_for from returning when the context is idle while a worker still holds a step of
    // the run; the completion handler resets it so that the wait ends early.
    auto work = asio::make_work_guard(context_);
    // The slot is bound to the completion handler, from which co_spawn passes a cancellation on to
    // the coroutine.
    asio::co_spawn(context_, service->turnOnVantle(frameArguments(args())),
                   asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr e, Json result) {
                     failure = e;
                     answer = std::move(result);
                     work.reset();
                   }));
    context_.run_for(std::chrono::seconds(30));  // bounds a run that would not end
    // run_for leaves the context stopped once its work is done, and the next landing needs it to
    // run again.
    context_.restart();
    ASSERT_TRUE(answer.has_value()) << landing;
    EXPECT_FALSE(failure) << landing;
    EXPECT_EQ(*answer, kStoppedRun) << landing;
    EXPECT_EQ(pauses, landing == "pause" ? 1 : 0) << landing;
    EXPECT_EQ(system_->flags[kChrome], false) << landing;
    EXPECT_TRUE(notes_->notes.empty()) << landing;
    EXPECT_EQ(service->running(), 0u) << landing;
  }
}

TEST_F(ChromeSwitchTest, RecoverPutsBackFlagsOfDeadHelpers) {
  system_->flags[kChrome] = true;
  system_->addChrome(813, true);
  alive_.insert(700);
  // Helpers 641, 1 and 5 are not in alive_, so their notes are dead. 4'000'000'000 does not fit a
  // 32-bit pid and 999 is not running: there is no flag to lower, yet the notes must go.
  notes_->notes = {{kChrome, 640 + 1}, {kChrome, kMe}, {813, 700}, {4'000'000'000, 1}, {999, 5}};
  // kMe's own note and the living helper 700's note stay; the others go.
  recover();
  EXPECT_EQ(system_->flags[kChrome], false);
  EXPECT_EQ(system_->flags[813], true);
  EXPECT_EQ(notes_->notes, (std::vector<ChromeSwitchNote>{{kChrome, kMe}, {813, 700}}));

  notes_->writes = 0;
  recover();
  EXPECT_EQ(notes_->writes, 0);  // nothing dead: the store is not written
}

TEST_F(ChromeSwitchTest, RecoverLeavesAloneAChromeInUse) {
  auto body = [&](int32_t, std::vector<std::string>, std::string,
                  std::shared_ptr<ActGate>) -> Awaitable<Json> {
    // Written as a dead helper's note for the Chrome this run holds; lowering the flag now would
    // take it from the running body.
    notes_->notes.push_back({kChrome, 1234});
    co_await service_.recover();
    co_return Json{{"flag", *system_->flags[kChrome]}};
  };
  auto answer = runBody(args(), body);
  EXPECT_EQ(answer["flag"], true);
  // The run removed its own note and left the dead helper's, so a later recovery can deal with it.
  EXPECT_EQ(notes_->notes, (std::vector<ChromeSwitchNote>{{kChrome, 1234}}));
}

// The turn-on body over a fake page.
class LiveToggle;

class TurnOnTest : public ChromeSwitchTest {
 protected:
  std::shared_ptr<FakeNode> page(std::vector<CardSpec> cards) {
    app_->wins = {pageWindow(cards)};
    return app_->wins[0];
  }
  std::shared_ptr<FakeNode> switchOf(std::size_t card) {
    return app_->wins[0]->kids[0]->kids[0]->kids[card]->kids.back();
  }
  // A page whose one Vantle card has a switch that reacts as `live` says, turning on `onAfter`
  // reads after its press.
  std::shared_ptr<LiveToggle> liveCard(int onAfter);
};

TEST_F(TurnOnTest, AnswersWithoutAPress) {
  const Json card = {{"name", "Vantle"}, {"id", kId}};
  // The cards show no identifier in the second case, so the name decides and fits twice. A value
  // of "2" is neither on nor off; the answer then says unknown and has no now.
  const struct {
    std::vector<CardSpec> cards;
    Json answer;
  } cases[] = {
      {{{"Other", std::string(32, 'b')}}, {{"pressed", false}, {"reason", "no_card"}, {"page", true}}},
      {{{"Vantle", ""}, {"Vantle", ""}}, {{"pressed", false}, {"reason", "several"}, {"page", true}}},
      {{{"Vantle", kId, "1"}},
       {{"page", true}, {"card", card}, {"pressed", false}, {"was", "on"}, {"now", "on"}}},
      {{{"Vantle", kId, "0", false}},
       {{"page", true},
        {"card", card},
        {"pressed", false},
        {"reason", "dimmed"},
        {"was", "off"},
        {"now", "off"}}},
      {{{"Vantle", kId, "2"}},
       {{"page", true}, {"card", card}, {"pressed", false}, {"reason", "unknown_state"}, {"was", "unknown"}}},
  };
  for (const auto& c : cases) {
    page(c.cards);
    auto expected = c.answer;
    expected.update({{"pid", kChrome}, {"screenReader", "put_back"}});
    EXPECT_EQ(run(args()), expected);
  }
}

TEST_F(TurnOnTest, ReadsUntilTheCardsSettle) {
  // No page: 20 reads 0.4 s apart.
  time_.pauses = 0;
  EXPECT_EQ(run(args())["reason"], "no_page");
  // The pauses fall between the reads, so 20 reads make 19 pauses, 7.6 seconds in all and within
  // the 15-second budget.
  EXPECT_EQ(time_.pauses, 19);
  // An unsettled switch on every read: the last read is used.
  page({{"Vantle", kId, std::nullopt}});
  time_.pauses = 0;
  EXPECT_EQ(run(args())["reason"], "unknown_state");
  EXPECT_EQ(time_.pauses, 19);
  // A budget of 3 seconds ends the loop first.
  app_->wins.clear();
  time_.pauses = 0;
  EXPECT_EQ(run(args(3))["reason"], "timed_out");
  // Seven pauses of 0.4 seconds take 2.8 of the 3 seconds; the eighth uses up the rest.
  EXPECT_EQ(time_.pauses, 8);
}

// An enable switch that Chrome turns on a few reads after a press, and that the page may have
// rebuilt (or the user switched) by the time the press looks at it again.
class LiveToggle final : public FakeNode {
 public:
  // Copying the facts of a switch does not copy its identifier and actions, which are kept beside
  // them, so both are set again.
  LiveToggle() : FakeNode(toggle("0")->state()) {
    web["AXDOMIdentifier"] = "enableToggle";
    actionNames = {"AXPress"};
  }
  std::vector<std::string> actions() override {
    // Runs when the actions are asked for, after the cards were read, so the state changes between
    // choosing the switch and pressing it.
    if (beforePress) beforePress(*this);
    return FakeNode::actions();
  }
  FactsRead facts() override {
    // Counts reads after the press alone. With onAfter at 3 the first two still give "0" and the
    // third gives "1".
    if (pressedAt && ++readsSincePress >= onAfter) state().value = "1";
    return FakeNode::facts();
  }
  ControlStatus perform(const std::string& action) override {
    // Set whatever status the press returns, so an unanswered press still turns the switch on.
    // After a refused one the next read would say on, so the expected off shows that the service
    // does not read again.
    pressedAt = true;
    if (afterPress) afterPress();
    return FakeNode::perform(action);
  }

  std::function<void(LiveToggle&)> beforePress;
  std::function<void()> afterPress;
  bool pressedAt = false;
  int readsSincePress = 0;
  int onAfter = 1;
};

// Defined after LiveToggle, which the fixture knows only by name. The card has no identifier line,
// so it is found by its name and its id is "" in the answers.
std::shared_ptr<LiveToggle> TurnOnTest::liveCard(int onAfter) {
  page({});
  auto area = app_->wins[0]->kids[0];
  area->add(dom("AXHeading", "name", "Vantle"));
  auto live = std::make_shared<LiveToggle>();
  live->onAfter = onAfter;
  area->add(live);
  return live;
}

TEST_F(TurnOnTest, PressOutcomes) {
  const Json card = {{"name", "Vantle"}, {"id", kId}};
  // presses counts calls of perform, so a refused press is 1 and the cases that stop before
  // pressing keep the default 0. In the still off case, 1000 reads are more than the confirmation
  // makes.
  const struct {
    const char* name;
    std::function<void(LiveToggle&)> setUp;
    Json added;
    std::size_t presses = 0;
  } cases[] = {
      {"confirmed", [](LiveToggle&) {}, {{"pressed", true}, {"was", "off"}, {"now", "on"}}, 1},
      {"unanswered press counts",
       [](LiveToggle& t) { t.performStatus = ControlStatus::unanswered; },
       {{"pressed", true}, {"was", "off"}, {"now", "on"}},
       1},
      {"still off",
       [](LiveToggle& t) { t.onAfter = 1000; },
       {{"pressed", true}, {"was", "off"}, {"now", "off"}, {"reason", "still_off"}},
       1},
      {"refused",
       [](LiveToggle& t) { t.performStatus = ControlStatus::failed; },
       {{"pressed", false}, {"reason", "press_failed"}, {"was", "off"}, {"now", "off"}},
       1},
      {"no press action",
       [](LiveToggle& t) { t.actionNames.clear(); },
       {{"pressed", false}, {"reason", "press_failed"}, {"was", "off"}, {"now", "off"}}},
      {"turned on meanwhile",
       [](LiveToggle& t) { t.beforePress = [](LiveToggle& n) { n.state().value = "1"; }; },
       {{"pressed", false}, {"was", "on"}, {"now", "on"}}},
      {"page rebuilt",
       [](LiveToggle& t) { t.beforePress = [](LiveToggle& n) { n.web["AXDOMIdentifier"] = "x"; }; },
       {{"pressed", false}, {"reason", "unknown_state"}, {"was", "off"}}},
  };
  for (const auto& c : cases) {
    // Another card comes first, so the test fails if the first switch of the page is pressed.
    page({{"Other", std::string(32, 'b')}});
    auto area = app_->wins[0]->kids[0];
    area->add(dom("AXHeading", "name", "Vantle"));
    area->add(dom("AXGroup", "extension-id"))->add(node("AXStaticText", kId));
    auto live = std::make_shared<LiveToggle>();
    c.setUp(*live);
    area->add(live);
    auto expected = Json{{"page", true}, {"card", card}, {"pid", kChrome}, {"screenReader", "put_back"}};
    expected.update(c.added);
    time_.pauses = 0;
    EXPECT_EQ(run(args()), expected) << c.name;
    EXPECT_EQ(live->performed.size(), c.presses) << c.name;
  }
}

TEST_F(TurnOnTest, TheConfirmationOutlivesAStop) {
  // On at the third read, so the confirmation is still under way when the stop arrives.
  auto live = liveCard(3);
  // Stop as soon as the press was made: the gate closes, the confirmation goes on.
  live->afterPress = [this] { asio::post(context_, [this] { service_.stop(); }); };
  auto body = [&](int32_t pid, std::vector<std::string> ids, std::string name,
                  std::shared_ptr<ActGate> gate) -> Awaitable<Json> {
    auto answer = co_await service_.act(pid, std::move(ids), std::move(name), gate);
    answer["gateStopped"] = gate->stopped();
    co_return answer;
  };
  auto answer = runBody(args(), body);
  EXPECT_EQ(answer["pressed"], true) << answer.dump();
  EXPECT_EQ(answer["now"], "on");
  EXPECT_EQ(answer["gateStopped"], true);
  EXPECT_EQ(answer["card"], (Json{{"name", "Vantle"}, {"id", ""}}));
}

TEST_F(TurnOnTest, ACancelledRequestCutsTheConfirmationShortAsStopped) {
  // The helper's shut-down cancels the request while the run waits to see the pressed switch on
  // (Chrome turns it on later than one read after the press). The cut-short wait says nothing
  // about the switch: the run answers stopped, with no state it did not see.
  auto live = liveCard(1000);
  asio::cancellation_signal cancel;
  int pauses = 0;
  Sleep sleep = [&, real = steadySleep(true)](std::chrono::nanoseconds duration) -> Awaitable<void> {
    if (++pauses == 1) asio::post(context_, [&] { cancel.emit(asio::cancellation_type::terminal); });
    co_await real(duration);
  };
  ChromeSwitchSettings settings;
  settings.pauseNanoseconds = 3'600'000'000'000;  // an hour: only the cancellation ends a pause
  auto service = freshService(settings, sleep);

  std::optional<Json> answer;
  std::exception_ptr failure;
  auto work = asio::make_work_guard(context_);
  asio::co_spawn(context_, service->turnOnVantle(frameArguments(args())),
                 asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr e, Json result) {
                   failure = e;
                   answer = std::move(result);
                   work.reset();
                 }));
  context_.run_for(std::chrono::seconds(30));  // bounds a run that would not end
  ASSERT_TRUE(answer.has_value());
  EXPECT_FALSE(failure);
  // The press was made, so pressed stays true; now is left out altogether, where still_off would
  // claim off.
  const Json stopped{{"page", true},        {"card", {{"name", "Vantle"}, {"id", ""}}},
                     {"pressed", true},     {"was", "off"},
                     {"reason", "stopped"}, {"screenReader", "put_back"},
                     {"pid", kChrome}};
  EXPECT_EQ(*answer, stopped) << answer->dump();
  EXPECT_EQ(live->performed.size(), 1u);
  EXPECT_EQ(pauses, 1);  // the page settled at once; the one pause is the confirmation's
  EXPECT_EQ(system_->flags[kChrome], false);
  EXPECT_EQ(service->running(), 0u);
}

}  // namespace
}  // namespace vantle
