/*
 * Answers a status call over all the privacy permissions and carries out a request for a single
 * one. A status call spawns a detached child per automation app; the children write into one
 * shared StatusChildren, and the last to finish wakes the caller, which then takes the other
 * readings and builds the answer. A request brings up the system's prompt for its kind; for input
 * monitoring, contacts and calendar it then reads the state anew instead of using what the prompt
 * returned. Automation kinds are handed on to Automation::request.
 */
#include "permissions/permissions.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "core/helper_failure.h"
#include "platform/privacy.h"
#include "runtime/main_event.h"
#include "runtime/main_loop.h"

namespace vantle {

GrantReads GrantReads::live(platform::Desktop& desktop) {
  platform::Desktop* d = &desktop;
  return GrantReads{
      .accessibility = [d] { return platform::accessibilityTrusted(*d); },
      .screenRecording = [d] { return platform::screenCaptureAccess(*d); },
      .inputMonitoring = [d] { return Permissions::inputMonitoring(*d); },
      .contacts = [d] { return Permissions::contacts(*d); },
      .calendar = [d] { return Permissions::calendar(*d); },
  };
}

namespace Permissions {

namespace {

// These readings are a plain yes or no, so a permission the user was never asked about also reads
// "denied".
const char* switchState(bool on) {
  return on ? "granted" : "denied";
}

AutomationChecks& table(AutomationChecks* checks) {
  return checks ? *checks : AutomationChecks::shared();
}

// The automation column of a status call, filled by one child task per app.
struct StatusChildren {
  explicit StatusChildren(const asio::any_io_executor& executor) : allDone(executor) {}
  Json automation = Json::object();
  // Must hold the number of children before the first is spawned: from 0 the decrement would wrap
  // around and allDone would never be set. With four apps it runs 4, 3, 2, 1, 0, and the last
  // child sets the event. A plain counter is enough because the children share one executor on the
  // main thread.
  std::size_t remaining = 0;
  MainEvent allDone;
  void finishOne() {
    if (--remaining == 0) allDone.set();
  }
};

// Takes its arguments by value because it runs detached: the shared pointer keeps the result
// alive, and the strings and probe do not depend on the loop that spawned it.
Awaitable<void> automationChild(std::shared_ptr<StatusChildren> children, std::string key,
                                std::string bundleId, bool launch, AutomationProbe probe,
                                AutomationChecks* checks) {
  auto reading = launch ? Automation::current(bundleId, std::move(probe), checks)
                        : Automation::status(bundleId, std::move(probe), checks);
  PermissionState state = co_await std::move(reading);
  children->automation[key] = std::string(wireString(state));
  children->finishOne();
}

}  // namespace

void require(PermissionState state) {
  if (state != PermissionState::granted) {
    throw HelperFailure("os_permission", "This operation needs permission in System Settings.");
  }
}

PermissionState fromInputMonitoringAccess(int32_t access) {
  if (access == 0) return PermissionState::granted;
  if (access == 1) return PermissionState::denied;
  return PermissionState::not_asked;
}

PermissionState fromContactsStatus(int32_t status) {
  if (status == 0) return PermissionState::not_asked;
  if (status == 1 || status == 2) return PermissionState::denied;
  if (status == 3) return PermissionState::granted;
  // A value of 4 gives unknown here but denied for the calendar; require() throws for both.
  return PermissionState::unknown;
}

PermissionState fromCalendarStatus(int32_t status) {
  if (status == 0) return PermissionState::not_asked;
  if (status == 3) return PermissionState::granted;
  return PermissionState::denied;  // restricted, denied, and write-only access (4 and above)
}

PermissionState inputMonitoring(platform::Desktop& desktop) {
  return fromInputMonitoringAccess(platform::inputMonitoringAccess(desktop));
}
PermissionState contacts(platform::Desktop& desktop) {
  return fromContactsStatus(platform::contactsAuthorization(desktop));
}
PermissionState calendar(platform::Desktop& desktop) {
  return fromCalendarStatus(platform::calendarAuthorization(desktop));
}

// The keys double as the tail of the request kinds "automation_<key>". The map is never changed
// after it is built, so references into it stay valid across a co_await. Its iteration order is
// unspecified.
const std::unordered_map<std::string, std::string>& automationApps() {
  static const std::unordered_map<std::string, std::string> apps = {
      {"messages", "com.apple.MobileSMS"},
      {"mail", "com.apple.mail"},
      {"system_events", "com.apple.systemevents"},
      {"safari", "com.apple.Safari"},
  };
  return apps;
}

Awaitable<Json> status(bool systemEvents, AutomationProbe probe, AutomationChecks* checks, GrantReads reads) {
  AutomationChecks& t = table(checks);
  auto executor = co_await asio::this_coro::executor;

  // One child task per app, all at once; each suspends while its check runs.
  auto children = std::make_shared<StatusChildren>(executor);
  // Set before the loop, so a child that finishes early cannot bring the count to zero while
  // others are still to be spawned.
  children->remaining = automationApps().size();
  for (const auto& [key, bundleId] : automationApps()) {
    // The one app a status call may launch, and only when the caller wants it; the others are read
    // passively.
    bool launch = systemEvents && key == "system_events";
    asio::co_spawn(executor, automationChild(children, key, bundleId, launch, probe, &t), asio::detached);
  }
  // The checks wait side by side, so four slow apps cost about one bounded wait and not four.
  co_await children->allDone.wait();

  std::vector<std::string> asking;
  for (const auto& [key, bundleId] : automationApps()) {
    // Read after the children are done: an app whose check outlasted its wait has state "unknown"
    // above, and is listed here as long as that check runs and no ask is in flight.
    if (t.asking(bundleId)) asking.push_back(key);
  }
  // The map's order is unspecified, so sorting gives the same list for the same apps.
  std::sort(asking.begin(), asking.end());

  Json answer = Json::object();
  answer["accessibility"] = switchState(reads.accessibility());
  answer["screen_recording"] = switchState(reads.screenRecording());
  answer["input_monitoring"] = std::string(wireString(reads.inputMonitoring()));
  answer["contacts"] = std::string(wireString(reads.contacts()));
  answer["calendar"] = std::string(wireString(reads.calendar()));
  answer["automation"] = std::move(children->automation);
  answer["asking"] = asking;
  co_return answer;
}

Awaitable<Json> request(std::string kind, platform::Desktop& desktop) {
  auto state = [](PermissionState s) { return Json{{"state", std::string(wireString(s))}}; };
  if (kind == "accessibility")
    co_return Json{{"state", switchState(platform::accessibilityTrustedPrompting(desktop))}};
  if (kind == "screen_recording")
    co_return Json{{"state", switchState(platform::requestScreenCaptureAccess(desktop))}};
  if (kind == "input_monitoring") {
    platform::requestInputMonitoringAccess(desktop);
    // Reports what the system says right after the prompt was requested, which need not be the
    // user's final answer.
    co_return state(inputMonitoring(desktop));
  }
  // The system's request waits for the user's answer off the main thread; its error fails the
  // request. The work captures only a pointer (see runtime::offload).
  platform::Desktop* d = &desktop;
  if (kind == "contacts") {
    auto ask = [d] { platform::requestContactsAccess(*d); };
    co_await runtime::offload(ask);
    // Read only after the offloaded request has returned, so it reflects the user's choice.
    co_return state(contacts(desktop));
  }
  if (kind == "calendar") {
    auto ask = [d] { platform::requestCalendarAccess(*d); };
    co_await runtime::offload(ask);
    co_return state(calendar(desktop));
  }
  constexpr std::string_view prefix = "automation_";
  // Searching from position 0 only makes this a starts-with test. "automation_mail" leaves the key
  // "mail" and so com.apple.mail; an unknown key finds nothing and falls through to bad input.
  if (kind.rfind(prefix, 0) == 0) {
    auto it = automationApps().find(kind.substr(prefix.size()));
    if (it != automationApps().end())
      co_return co_await requestAutomation(it->second, Automation::live(desktop), nullptr);
  }
  throw HelperFailure::badInput();
}

Awaitable<Json> requestAutomation(std::string bundleId, AutomationProbe probe, AutomationChecks* checks) {
  AutomationChecks& t = table(checks);
  // Also true while a passive check of the app runs and no ask is in flight, so a request made
  // then brings up no prompt either.
  if (t.asking(bundleId)) co_return Json{{"state", "unknown"}, {"asking", true}};
  PermissionState state = co_await Automation::request(bundleId, probe, &t);
  co_return Json{{"state", std::string(wireString(state))}};
}

namespace {

class LiveService final : public PermissionsService {
 public:
  explicit LiveService(platform::Desktop& desktop) : desktop_(desktop) {}
  Awaitable<Json> status(bool systemEvents) override {
    // The qualified name is needed, as plain status would find this member. The probe and readings
    // are built anew for each call, so the service itself keeps no permission state.
    return Permissions::status(systemEvents, Automation::live(desktop_), nullptr, GrantReads::live(desktop_));
  }
  Awaitable<Json> request(std::string kind) override {
    return Permissions::request(std::move(kind), desktop_);
  }

 private:
  platform::Desktop& desktop_;
};

}  // namespace

std::unique_ptr<PermissionsService> liveService(platform::Desktop& desktop) {
  return std::make_unique<LiveService>(desktop);
}

}  // namespace Permissions

}  // namespace vantle
