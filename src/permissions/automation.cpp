/*
 * Turns the system's Apple-event status numbers into a PermissionState in three ways: a passive
 * look, a look after a hidden launch, and a prompt. Both looks go through AutomationChecks, where
 * callers asking about one app share a single running check but keep a timer each. The prompt runs
 * outside that check and only counts itself in the table, which makes checks of the same app
 * answer none at once. Definite answers are stored through the probe, and the passive look and the
 * prompt fall back on them when a fresh status is not definite.
 */
#include "permissions/automation.h"

#include "platform/privacy.h"
#include "platform/user_defaults.h"
#include "platform/workspace.h"
#include "runtime/main_loop.h"

namespace vantle {

namespace {

// Exempt from the quit at the end of a request, even when that request launched it.
constexpr const char* kSystemEvents = "com.apple.systemevents";

// Any other number says nothing about consent: it is not remembered, and the readings answer with
// the remembered state or unknown instead.
bool definite(int32_t status) {
  return status == Automation::kGranted || status == Automation::kNotPermitted ||
         status == Automation::kWouldRequireConsent;
}

// REQUIRES: definite(status)
PermissionState stateOf(int32_t status) {
  if (status == Automation::kGranted) return PermissionState::granted;
  if (status == Automation::kNotPermitted) return PermissionState::denied;
  // Whatever is left lands here, so an indefinite status passed in by mistake would read as
  // not_asked.
  return PermissionState::not_asked;
}

AutomationChecks& table(AutomationChecks* checks) {
  return checks ? *checks : AutomationChecks::shared();
}

// The writer and the reader both build the key here, so they agree: com.apple.mail is kept under
// "automation.com.apple.mail".
std::string defaultsKey(const std::string& bundleId) {
  return "automation." + bundleId;
}

// The system's permission call blocks (while a prompt is up, too): it runs on the worker pool.
// Work handed to `offload` captures only trivially destructible values (here a pointer into this
// frame, which outlives the wait): g++ 12 may destroy a closure in a co_await expression twice.
Awaitable<int32_t> livePermission(std::string bundleId, bool askUserIfNeeded, platform::Desktop* desktop) {
  auto call = [id = &bundleId, askUserIfNeeded, desktop] {
    return platform::automationPermission(*id, askUserIfNeeded, *desktop);
  };
  int32_t status = co_await runtime::offload(call);
  co_return status;
}

}  // namespace

AutomationChecks::AutomationChecks(uint64_t waitNanoseconds, Sleep sleep)
    : wait_(std::chrono::nanoseconds(waitNanoseconds)), sleep_(std::move(sleep)) {}

AutomationChecks& AutomationChecks::shared() {
  // Never deleted, so no static destructor can take the table away from detached checks that still
  // use it at exit.
  static auto* checks = new AutomationChecks(1'500'000'000);
  return *checks;
}

bool AutomationChecks::asking(const std::string& bundleId) const {
  if (auto it = asks_.find(bundleId); it != asks_.end() && it->second > 0) return true;
  // This looks at the asks of all apps: while Mail is being asked about, a running check of Safari
  // gives false here; with no ask in flight it gives true.
  return asks_.empty() && running_.count(bundleId) > 0;
}

// Each caller registers its own waiter, and only the one whose insert into running_ succeeds
// starts the check, so the probe of a caller that joins goes unused. With a wait of 1.5 s, if A
// starts at 0 s, B joins at 1 s and the answer comes at 2 s, A got none at 1.5 s and B gets the
// status.
Awaitable<std::optional<int32_t>> AutomationChecks::check(std::string bundleId, AutomationProbe probe) {
  if (auto it = asks_.find(bundleId); it != asks_.end() && it->second > 0) co_return std::nullopt;
  auto executor = co_await asio::this_coro::executor;
  // Register before anything can run, so the check cannot end between joining and registering.
  auto waiter = std::make_shared<Waiter>(executor);
  uint64_t id = nextWaiter_++;
  waiting_[bundleId][id] = waiter;
  bool start = running_.insert(bundleId).second;
  asio::co_spawn(executor, expire(bundleId, id), asio::detached);
  if (start) asio::co_spawn(executor, runCheck(bundleId, std::move(probe)), asio::detached);
  co_await waiter->done.wait();
  // Still empty when the timer set the event; runCheck fills it before setting the event.
  co_return waiter->status;
}

Awaitable<void> AutomationChecks::runCheck(std::string bundleId, AutomationProbe probe) {
  int32_t status = co_await probe.check(bundleId);
  // From here a new caller starts a check of its own. If it registers while the state below is
  // being stored, it is answered with this status, and its own check then finds no waiter left.
  running_.erase(bundleId);
  // Remembered before the waiters hear it, off the main thread; a held defaults lock delays
  // this by at most its bounded wait, and each waiter still gives up at its own time.
  if (definite(status)) co_await probe.remember(bundleId, stateOf(status));
  // The waiters leave the table before the first is woken, so their timers find nothing later and
  // a caller that checks again gets a fresh entry. If all have given up, the lookup makes an empty
  // map and the loop does nothing.
  auto waiters = std::move(waiting_[bundleId]);
  waiting_.erase(bundleId);
  for (auto& [id, waiter] : waiters) {
    waiter->status = status;
    waiter->done.set();
  }
}

// The waiter's own timer: it always sleeps the full wait, then gives up for the caller if the
// check has not answered it yet.
Awaitable<void> AutomationChecks::expire(std::string bundleId, uint64_t waiterId) {
  co_await sleep_(wait_);
  auto forApp = waiting_.find(bundleId);
  if (forApp == waiting_.end()) co_return;
  auto it = forApp->second.find(waiterId);
  if (it == forApp->second.end()) co_return;
  // This copy keeps the waiter valid after the erase drops the table's reference.
  auto waiter = it->second;
  forApp->second.erase(it);
  if (forApp->second.empty()) waiting_.erase(forApp);
  waiter->done.set();
}

Awaitable<int32_t> AutomationChecks::asked(std::string bundleId, std::function<Awaitable<int32_t>()> ask) {
  // A count and not a flag, since asks of one app can overlap: when two run, the first to end
  // takes 2 to 1 and the app still counts as asked. The entry must go at zero because asking()
  // tests whether the whole map is empty.
  ++asks_[bundleId];
  auto finished = [this, &bundleId] {
    if (--asks_[bundleId] <= 0) asks_.erase(bundleId);
  };
  int32_t status = 0;
  try {
    status = co_await ask();
  } catch (...) {
    // Without this a failed ask would leave the app counted as being asked about, and its checks
    // would answer none from then on.
    finished();
    throw;
  }
  finished();
  co_return status;
}

namespace Automation {

Awaitable<PermissionState> status(std::string bundleId, AutomationProbe probe, AutomationChecks* checks) {
  if (!probe.installed(bundleId)) co_return PermissionState::missing_app;
  auto status = co_await table(checks).check(bundleId, probe);
  // A wait that ran out gives unknown even when an answer is remembered; the remembered one serves
  // only a check that answered with an indefinite status.
  if (!status) co_return PermissionState::unknown;
  if (definite(*status)) co_return stateOf(*status);
  co_return probe.remembered(bundleId).value_or(PermissionState::unknown);
}

Awaitable<PermissionState> current(std::string bundleId, AutomationProbe probe, AutomationChecks* checks) {
  if (!probe.installed(bundleId)) co_return PermissionState::missing_app;
  AutomationChecks& t = table(checks);
  // Tested before the launch, so no app is started while an ask or check of it is in flight.
  if (t.asking(bundleId) || t.checking(bundleId)) co_return PermissionState::unknown;
  if (!probe.running(bundleId)) co_await probe.launchHidden(bundleId);
  auto status = co_await t.check(bundleId, probe);
  if (!status || !definite(*status)) co_return PermissionState::unknown;
  co_return stateOf(*status);
}

Awaitable<PermissionState> request(std::string bundleId, AutomationProbe probe, AutomationChecks* checks) {
  if (!probe.installed(bundleId)) co_return PermissionState::missing_app;
  // Read before the launch, since afterwards nothing tells an app started here from one the user
  // already had open.
  bool wasRunning = probe.running(bundleId);
  if (!wasRunning) co_await probe.launchHidden(bundleId);
  // The closure refers to this frame, which stays alive because the ask is awaited right below.
  std::function<Awaitable<int32_t>()> ask = [&probe, &bundleId] { return probe.ask(bundleId); };
  int32_t status = co_await table(checks).asked(bundleId, std::move(ask));
  PermissionState state = PermissionState::unknown;
  if (definite(status)) {
    state = stateOf(status);
    co_await probe.remember(bundleId, state);
  } else {
    state = probe.remembered(bundleId).value_or(PermissionState::unknown);
  }
  // Hidden is read again after the prompt, so an app the user has brought up meanwhile stays open.
  if (!wasRunning && bundleId != kSystemEvents && probe.hidden(bundleId)) probe.quit(bundleId);
  co_return state;
}

Awaitable<void> launchHidden(std::string bundleId, platform::Desktop& desktop) {
  auto path = platform::applicationPath(bundleId, desktop);
  if (!path) co_return;
  auto executor = co_await asio::this_coro::executor;
  auto opened = std::make_shared<MainEvent>(executor);
  platform::OpenConfiguration configuration{
      .activates = false, .hides = true, .addsToRecentItems = false, .arguments = {}};
  platform::openApplication(
      *path, configuration,
      [executor, opened](platform::OpenResult) {
        // Posting sets the event on the coroutine's executor, whichever thread the completion runs
        // on.
        asio::post(executor, [opened] { opened->set(); });  // an error is ignored: the looks run out
      },
      desktop);
  co_await opened->wait();
  Sleep sleep = steadySleep(true);
  // 50 looks 100 ms apart make about 5 s. Running out returns just as success does, and the
  // caller's next status call shows what came of it.
  for (int look = 0; look < 50; ++look) {
    for (const auto& app : platform::runningApplications(bundleId, desktop)) {
      if (app.finishedLaunching) co_return;
    }
    co_await sleep(std::chrono::milliseconds(100));
  }
}

namespace {

// The defaults write may wait for another process's lock: it runs on the worker pool.
Awaitable<void> rememberInDefaults(std::string bundleId, PermissionState state) {
  auto write = [key = defaultsKey(bundleId), value = std::string(wireString(state))] {
    platform::UserDefaults::standard().set(key, value);
  };
  co_await runtime::offload(std::move(write));
}

}  // namespace

AutomationProbe live(platform::Desktop& desktop) {
  platform::Desktop* d = &desktop;
  return AutomationProbe{
      .installed = [d](const std::string& b) { return platform::applicationPath(b, *d).has_value(); },
      .running = [d](const std::string& b) { return !platform::runningApplications(b, *d).empty(); },
      .check = [d](std::string b) { return livePermission(std::move(b), false, d); },
      .ask = [d](std::string b) { return livePermission(std::move(b), true, d); },
      .launchHidden = [d](std::string b) { return launchHidden(std::move(b), *d); },
      .remembered = [](const std::string& b) -> std::optional<PermissionState> {
        auto text = platform::UserDefaults::standard().string(defaultsKey(b));
        // A stored text that is not exactly a wire string counts as nothing remembered.
        return text ? permissionState(*text) : std::nullopt;
      },
      .remember = rememberInDefaults,
      .hidden =
          [d](const std::string& b) {
            auto apps = platform::runningApplications(b, *d);
            // Starts false without a running instance, which would otherwise pass as all hidden.
            bool all = !apps.empty();
            for (const auto& app : apps) all = all && app.hidden;
            return all;
          },
      .quit =
          [d](const std::string& b) {
            for (const auto& app : platform::runningApplications(b, *d)) {
              // Tested per instance on a fresh list, so one shown since the last look is spared.
              if (app.hidden) platform::terminateApplication(app.pid, *d);
            }
          },
  };
}

}  // namespace Automation

}  // namespace vantle
