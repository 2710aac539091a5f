// Apple-event automation permission toward other apps: three readings (passive, after a hidden
// launch, and asking the user), shared passive checks with a bounded wait, and the remembered
// last definite answer per app (user defaults "automation.<bundle id>").
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "permissions/permission_state.h"
#include "platform/desktop.h"
#include "runtime/asio.h"
#include "runtime/main_event.h"

namespace vantle {

// Everything the readings need of the system, as closures (fakes in tests). `check`, `ask`,
// `launchHidden`, `hidden` and `quit` are called on the main thread; the others on any thread.
struct AutomationProbe {
  std::function<bool(const std::string&)> installed;
  std::function<bool(const std::string&)> running;
  std::function<Awaitable<int32_t>(std::string)> check;  // status without asking the user
  std::function<Awaitable<int32_t>(std::string)> ask;    // status, asking the user if needed
  std::function<Awaitable<void>(std::string)> launchHidden;
  std::function<std::optional<PermissionState>(const std::string&)> remembered;
  // Stores the state; may wait (off the main thread) for the defaults lock, and is skipped when
  // another process keeps that lock.
  std::function<Awaitable<void>(std::string, PermissionState)> remember;
  std::function<bool(const std::string&)> hidden;  // running, and every instance hidden
  std::function<void(const std::string&)> quit;    // asks every hidden instance to quit
};

// The table of checks and asks in flight. At most one passive check per app runs; any number of
// callers join it and wait at most `wait` for its status. Main thread only; no locks.
class AutomationChecks {
 public:
  explicit AutomationChecks(uint64_t waitNanoseconds, Sleep sleep = steadySleep());

  // The process's table, waiting 1.5 s. Every request of the helper uses it.
  static AutomationChecks& shared();

  // Whether the app counts as being asked about: an ask of it is in flight, or no ask at all is
  // in flight and a passive check of it is.
  bool asking(const std::string& bundleId) const;

  // Whether a passive check of the app is in flight.
  bool checking(const std::string& bundleId) const { return running_.count(bundleId) > 0; }

  // The status of the shared passive check; none when it does not answer within the wait, or at
  // once while an ask of the app is in flight. The check goes on after a caller gave up, and its
  // definite status is remembered through the probe of the caller that started it.
  Awaitable<std::optional<int32_t>> check(std::string bundleId, AutomationProbe probe);

  // Runs `ask`, counting it as an ask in flight for the app meanwhile.
  Awaitable<int32_t> asked(std::string bundleId, std::function<Awaitable<int32_t>()> ask);

 private:
  struct Waiter {
    explicit Waiter(const asio::any_io_executor& executor) : done(executor) {}
    std::optional<int32_t> status;
    MainEvent done;
  };

  Awaitable<void> runCheck(std::string bundleId, AutomationProbe probe);
  Awaitable<void> expire(std::string bundleId, uint64_t waiterId);

  std::chrono::nanoseconds wait_;
  Sleep sleep_;
  std::set<std::string> running_;
  std::map<std::string, std::map<uint64_t, std::shared_ptr<Waiter>>> waiting_;
  std::map<std::string, int64_t> asks_;
  uint64_t nextWaiter_ = 0;
};

namespace Automation {

// The Apple-event statuses with a meaning of their own.
inline constexpr int32_t kGranted = 0;
inline constexpr int32_t kNotPermitted = -1743;
inline constexpr int32_t kWouldRequireConsent = -1744;

// Passive: never launches, never asks. `checks` null means the shared table.
Awaitable<PermissionState> status(std::string bundleId, AutomationProbe probe,
                                  AutomationChecks* checks = nullptr);

// Launches the app hidden when it is not running, then checks; never asks; leaves it running.
Awaitable<PermissionState> current(std::string bundleId, AutomationProbe probe,
                                   AutomationChecks* checks = nullptr);

// Launches the app hidden when needed, asks, remembers a definite answer, and quits the app again
// when it was launched for this, is not System Events, and is still hidden.
Awaitable<PermissionState> request(std::string bundleId, AutomationProbe probe,
                                   AutomationChecks* checks = nullptr);

// Opens the app hidden without activating it, then waits (at most 50 looks 100 ms apart) until an
// instance has finished launching. Returns at once for an app `desktop` does not know.
Awaitable<void> launchHidden(std::string bundleId, platform::Desktop& desktop);

// The probe over the system: `desktop` (which must outlive the probe) and the standard user
// defaults.
AutomationProbe live(platform::Desktop& desktop);

}  // namespace Automation

}  // namespace vantle
