#include "mac_helper/native_backend.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/helper_failure.h"
#include "run_task.h"
#include "temp_desktop.h"
#include "unsupported_services.h"

namespace vantle {
namespace {

using test_support::notSupported;
using test_support::unsupportedAsync;
using test_support::unsupportedServices;
using Log = std::vector<std::string>;

struct FakeControls final : ControlsService {
  // Held by reference, so the log must outlive the fake. The fixture declares its log before the
  // back end that owns the fakes, and members are destroyed in reverse order, so this holds.
  Log& log;
  explicit FakeControls(Log& l) : log(l) {}
  Awaitable<Json> read(ControlsReadArgs) override { co_return Json{{"lines", "x"}}; }
  Awaitable<Json> press(ControlTarget) override { return unsupportedAsync(); }
  Awaitable<Json> set(ControlSetArgs) override { return unsupportedAsync(); }
  Awaitable<Json> focus(ControlTarget) override { return unsupportedAsync(); }
  Awaitable<Json> open(OpenArgs) override { return unsupportedAsync(); }
  void stop() override { log.push_back("controls.stop"); }
};

struct FakeChrome final : ChromeSwitchService {
  Log& log;
  explicit FakeChrome(Log& l) : log(l) {}
  Awaitable<Json> turnOnVantle(FrameArguments) override { return unsupportedAsync(); }
  Awaitable<Json> installVantle(InstallArguments) override { return unsupportedAsync(); }
  Awaitable<Json> chromeProfiles(std::optional<int32_t>) override { return unsupportedAsync(); }
  void stop() override { log.push_back("chrome.stop"); }
  void putBackNow() override { log.push_back("chrome.putBackNow"); }
  // Leaves its line in the log when the coroutine body runs, which lets the start-up test tell a
  // queued repair from one done inside the constructor.
  Awaitable<void> recover() override {
    log.push_back("chrome.recover");
    co_return;
  }
};

struct FakeInput final : InputService {
  Log& log;
  explicit FakeInput(Log& l) : log(l) {}
  Json idle() override { return {{"idleSeconds", 1}}; }
  Awaitable<Json> run(InputRunArgs) override { return unsupportedAsync(); }
  Json release() override {
    log.push_back("input.release");
    // The number is arbitrary, but the input.release test expects it back, which shows that the
    // service's own answer is passed on unchanged.
    return {{"released", 2}};
  }
};

struct FakeBridge final : BridgeService {
  Log& log;
  explicit FakeBridge(Log& l) : log(l) {}
  Awaitable<Json> listen(Emit) override { return answer("bridge.listen"); }
  Awaitable<Json> send(BridgeSend) override { return answer("bridge.send"); }
  Awaitable<Json> close(std::string) override { return answer("bridge.close"); }
  Awaitable<Json> stop() override { return answer("bridge.stop"); }
  Awaitable<Json> installed() override { return answer("browsers.installed"); }
  // Shared by the five operations above: it logs the operation and echoes its name as the answer,
  // so a call routed to the wrong method shows up in the result. The name is taken by value
  // because the coroutine frame must own it after the caller has returned.
  Awaitable<Json> answer(std::string op) {
    log.push_back("bridge " + op);
    co_return Json{{"op", op}};
  }
  void inputClosed() override { log.push_back("bridge.inputClosed"); }
};

struct FakeChanges final : ContactsChanges {
  Log& log;
  explicit FakeChanges(Log& l) : log(l) {}
  Awaitable<Json> start(std::string, Emit) override { return unsupportedAsync(); }
  void end(const std::string& id, const std::string& reason) override {
    log.push_back("end " + id + " " + reason);
  }
};

struct FakePermissions final : PermissionsService {
  Log& log;
  explicit FakePermissions(Log& l) : log(l) {}
  Awaitable<Json> status(bool systemEvents) override {
    // Logs the flag itself, so a test can see which value the back end passes when the argument
    // was left out.
    log.push_back(systemEvents ? "status true" : "status false");
    co_return Json::object();
  }
  Awaitable<Json> request(std::string kind) override {
    log.push_back("request " + kind);
    co_return Json::object();
  }
};

struct FakeAccessibility final : AccessibilityService {
  // Set by a test to choose which app is in front; empty means that no bundle id is known.
  std::string frontId;
  Json displays() override { return {{"displays", Json::array()}}; }
  Awaitable<Json> tree(TreeArgs) override { return unsupportedAsync(); }
  Json apps() override { throw notSupported(); }
  Json front() override { throw notSupported(); }
  Awaitable<Json> menus(MenusArgs) override { return unsupportedAsync(); }
  std::string frontBundleId() override { return frontId; }
};

struct FakeGuide final : GuideService {
  // The thread that made the last touchId call. It is read by the test once the operation has
  // answered.
  std::thread::id calledOn;
  Json windows() override { return {{"windows", Json::array()}}; }
  bool touchId() override {
    calledOn = std::this_thread::get_id();
    return true;
  }
  Awaitable<Json> find(GuideFindArgs) override { return unsupportedAsync(); }
};

struct FakeSignins final : SigninStore {
  // The last call received, kept so that a test can look at which kind of request the back end
  // built from the JSON arguments.
  std::optional<SigninCall> last;
  Awaitable<Json> run(SigninCall call) override {
    last = std::move(call);
    co_return Json{{"saved", true}};
  }
};

struct FakeWatch final : WatchService {
  Awaitable<Json> start(WatchStartArgs, Emit emit) override {
    // Both events are sent before the coroutine returns its answer, which is the order the
    // streaming test relies on.
    emit({{"kind", "app"}});
    emit({{"kind", "click"}});
    co_return Json{{"ended", "done"}};
  }
  Json stop(const std::string&) override { return {{"stopped", true}}; }
  Json done(const std::string&) override { throw notSupported(); }
};

// The outcome of one operation: its answer or its failure.
struct Outcome {
  // The fixture's run sets exactly one of the two. A test that compares the other one with a value
  // therefore fails instead of reading stale data.
  std::optional<Json> answer;
  std::optional<HelperFailure> failure;
};

class NativeBackendTest : public ::testing::Test {
 protected:
  asio::io_context context;
  Log log;
  // These three pointers do not own anything: the fakes belong to the back end once SetUp has
  // moved the services into it, and the pointers are good only while it lives.
  FakeAccessibility* accessibility = nullptr;
  FakeGuide* guide = nullptr;
  FakeSignins* signins = nullptr;
  std::unique_ptr<NativeBackend> backend;

  void SetUp() override {
    HelperServices s = unsupportedServices();
    s.controls = std::make_unique<FakeControls>(log);
    s.chromeSwitch = std::make_unique<FakeChrome>(log);
    s.input = std::make_unique<FakeInput>(log);
    s.bridge = std::make_unique<FakeBridge>(log);
    s.contactChanges = std::make_unique<FakeChanges>(log);
    s.permissions = std::make_unique<FakePermissions>(log);
    s.watch = std::make_unique<FakeWatch>();
    auto a = std::make_unique<FakeAccessibility>();
    // The raw pointer has to be taken before the move, which leaves the unique_ptr empty. The same
    // goes for the guide and the sign-in store.
    accessibility = a.get();
    s.accessibility = std::move(a);
    auto g = std::make_unique<FakeGuide>();
    guide = g.get();
    s.guide = std::move(g);
    auto st = std::make_unique<FakeSignins>();
    signins = st.get();
    s.signins = std::move(st);
    backend = std::make_unique<NativeBackend>(std::move(s), context.get_executor());
    context.run();  // the start-up repair
    // An io_context that has run out of work counts as stopped, and a later run would return at
    // once without this restart.
    context.restart();
    // Drops the chrome.recover line that the repair has just written, so that tests can compare
    // the whole log with their own calls.
    log.clear();
  }

  // Admits the operation, runs it to its end on the fixture's context and sorts the result into
  // answer or failure. A refusal by the schema and a failure of the service both arrive as
  // HelperFailure and look alike here; another exception type escapes and fails the test. Events
  // are dropped when no list is given.
  Outcome run(NativeBackend& b, const std::string& op, Json args = Json::object(),
              std::vector<Json>* events = nullptr) {
    Emit emit = [events](Json e) {
      if (events) events->push_back(std::move(e));
    };
    Outcome out;
    try {
      OperationCall call = b.schema().admit(op, std::move(args));
      out.answer = test_support::runTask(context, b.run(call, emit));
    } catch (const HelperFailure& f) {
      out.failure = f;
    }
    return out;
  }
  Outcome run(const std::string& op, Json args = Json::object(), std::vector<Json>* events = nullptr) {
    return run(*backend, op, std::move(args), events);
  }
};

TEST_F(NativeBackendTest, StartUpQueuesTheChromeRepairBehindTheLoop) {
  Log startLog;
  HelperServices s = unsupportedServices();
  s.chromeSwitch = std::make_unique<FakeChrome>(startLog);
  NativeBackend b(std::move(s), context.get_executor());
  // The constructor may only queue the repair. The log stays empty until the loop runs, and that
  // run works because SetUp restarted the context.
  EXPECT_TRUE(startLog.empty());
  context.run();
  EXPECT_EQ(startLog, Log{"chrome.recover"});
}

TEST_F(NativeBackendTest, InputReleaseStopsControlsThenChromeThenReleasesInput) {
  auto out = run("input.release");
  EXPECT_EQ(out.answer, (Json{{"released", 2}}));
  // The two stops come first and the input service last, and the answer is the last one's alone.
  EXPECT_EQ(log, (Log{"controls.stop", "chrome.stop", "input.release"}));
}

TEST_F(NativeBackendTest, InputClosedEndsTheBridgeThenPutsChromeBack) {
  backend->inputClosed();
  // Called twice on purpose: the back end keeps no "already closed" state, so each call goes
  // through to both services again.
  backend->inputClosed();
  EXPECT_EQ(log, (Log{"bridge.inputClosed", "chrome.putBackNow", "bridge.inputClosed", "chrome.putBackNow"}));
}

TEST_F(NativeBackendTest, BridgeOperationsGoToTheBridge) {
  const Json frame = {{"t", "req"}, {"id", 1}, {"op", "o"}, {"args", Json::object()}};
  const std::pair<const char*, Json> cases[] = {
      {"bridge.listen", Json::object()},
      {"bridge.send", {{"conn", "c1"}, {"frame", frame}}},
      {"bridge.close", {{"conn", "c1"}}},
      {"bridge.stop", Json::object()},
      {"browsers.installed", Json::object()},
  };
  for (const auto& [op, args] : cases) {
    auto out = run(op, args);
    // The fake echoes the name it was reached by, so equality proves the route. Note that
    // browsers.installed also belongs to the bridge service.
    EXPECT_EQ(out.answer, (Json{{"op", op}})) << op;
  }
  EXPECT_EQ(log.size(), 5u);
}

TEST_F(NativeBackendTest, RowsAnsweredByTheBackEndItself) {
  EXPECT_EQ(run("chrome.stop").answer, (Json{{"stopped", true}}));
  EXPECT_EQ(run("contacts.changesStop", {{"streamId", "s1"}}).answer, (Json{{"stopped", true}}));
  // The reason "stopped" is supplied by the back end; the caller passed only the stream id.
  EXPECT_EQ(log, (Log{"chrome.stop", "end s1 stopped"}));

  accessibility->frontId = "com.apple.Safari";
  EXPECT_EQ(run("browsers.front").answer, (Json{{"browser", true}}));
  accessibility->frontId = "com.apple.finder";
  EXPECT_EQ(run("browsers.front").answer, (Json{{"browser", false}}));
  // An empty id, as when no app is in front, must give a plain false and not a failure.
  accessibility->frontId = "";
  EXPECT_EQ(run("browsers.front").answer, (Json{{"browser", false}}));

  EXPECT_EQ(run("guide.touchId").answer, (Json{{"touchId", true}}));
  // The check must run off the loop's thread. A default thread id would differ too, so it is the
  // true answer above that shows the fake was called.
  EXPECT_NE(guide->calledOn, std::this_thread::get_id());
}

TEST_F(NativeBackendTest, PermissionArguments) {
  // Without the key the service receives false, as the first log line shows.
  run("permissions.status");
  run("permissions.status", {{"system_events", true}});
  run("permissions.request", {{"kind", "contacts"}});
  EXPECT_EQ(log, (Log{"status false", "status true", "request contacts"}));
}

TEST_F(NativeBackendTest, SigninRequestsReachTheStoreAsValidatedCalls) {
  Json args = {{"org", "0f8e5c1a-2b3c-4d5e-8f90-a1b2c3d4e5f6"},
               {"member", "11111111-2222-4333-8444-555555555555"}};
  EXPECT_EQ(run("signins.deleteAll", args).answer, (Json{{"saved", true}}));
  ASSERT_TRUE(signins->last);
  EXPECT_TRUE(std::holds_alternative<SigninCall::DeleteAll>(signins->last->value()));
  // The text has no UUID form, so the request ends as bad input.
  args["org"] = "not-a-uuid";
  EXPECT_EQ(run("signins.places", args).failure, HelperFailure::badInput());
}

TEST_F(NativeBackendTest, StreamingEventsComeBeforeTheAnswer) {
  std::vector<Json> events;
  auto out = run("watch.start",
                 {{"sessionId", "w"}, {"maxSeconds", 1}, {"pictureEveryMs", 1000}, {"folder", "/tmp/w"}}, &events);
  // Compared as a list, so a lost, doubled or swapped event fails as well.
  EXPECT_EQ(events, (std::vector<Json>{{{"kind", "app"}}, {{"kind", "click"}}}));
  EXPECT_EQ(out.answer, (Json{{"ended", "done"}}));
}

TEST_F(NativeBackendTest, StandInsAnswerNotSupported) {
  NativeBackend standIns(unsupportedServices(), context.get_executor());
  const HelperFailure unsupported{"not_supported", "That Mac helper operation is not supported."};
  struct Case {
    const char* op;
    Json args;
  };
  const Case cases[] = {
      {"contacts.search", {{"query", "a"}}},
      {"contacts.snapshot", {{"runId", "r"}}},
      {"contacts.changes", {{"streamId", "s"}}},
      {"calendar.list", Json::object()},
      {"input.run", {{"display", 0}, {"actions", {{{"type", "wait"}, {"ms", 1}}}}}},
      {"input.idle", Json::object()},
      {"input.release", Json::object()},
      {"apps.list", Json::object()},
      {"browsers.front", Json::object()},
      {"guide.touchId", Json::object()},
      {"ax.controls", Json::object()},
      {"chrome.profiles", Json::object()},
      {"apps.frontBack", {{"at", 1}, {"withinMs", 1}}},
      {"watch.start", {{"sessionId", "w"}, {"maxSeconds", 1}, {"pictureEveryMs", 1000}, {"folder", "/w"}}},
      {"bridge.listen", Json::object()},
      {"permissions.status", Json::object()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(standIns, c.op, c.args).failure, unsupported) << c.op;
  }
  EXPECT_EQ(run(standIns, "no.such.op").failure, HelperFailure::badInput());
  EXPECT_EQ(run(standIns, "chrome.stop").answer, (Json{{"stopped", true}}));
  standIns.inputClosed();  // nothing to end: harmless
}

// The live services work on the desktop they are given, not on the user's own.
TEST(HelperServicesLive, AnswerFromTheGivenDesktop) {
  test_support::TempDesktop temp;
  const int32_t finder = platform::kFirstSimulatedPid;
  // Finder is running but is no browser, and Safari is installed but not running, so the two lists
  // below must each pick a different app.
  temp.write("apps.json",
             {{"running", {{{"pid", finder}, {"name", "Finder"}, {"bundleId", "com.apple.finder"}}}},
              {"front", finder},
              {"installed", {{{"path", "/Applications/Safari.app"}, {"bundleId", "com.apple.Safari"}}}}});
  asio::io_context context;
  NativeBackend backend(HelperServices::live(temp.desktop()), context.get_executor());
  // Unlike the fixture's run this catches nothing, so a HelperFailure ends the test with its own
  // error.
  const auto runOp = [&](const char* op) {
    OperationCall call = backend.schema().admit(op, Json::object());
    return test_support::runTask(context, backend.run(call, Emit()));
  };
  const Json apps = runOp("apps.list");
  ASSERT_EQ(apps.at("apps").size(), 1u);
  EXPECT_EQ(apps["apps"][0]["bundleId"], "com.apple.finder");
  const Json browsers = runOp("browsers.installed");
  EXPECT_EQ(browsers.at("browsers").size(), 1u) << browsers.dump();
}

}  // namespace
}  // namespace vantle
