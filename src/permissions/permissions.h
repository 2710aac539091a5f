// Privacy permissions: the status mappings, the permission gate every service calls, and the
// "permissions.status" and "permissions.request" operations.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "base/json.h"
#include "permissions/automation.h"
#include "permissions/permission_state.h"
#include "permissions/permissions_service.h"
#include "platform/desktop.h"
#include "runtime/asio.h"

namespace vantle {

// The five non-automation readings of a status call, main thread only (fakes in tests).
struct GrantReads {
  std::function<bool()> accessibility;
  std::function<bool()> screenRecording;
  std::function<PermissionState()> inputMonitoring;
  std::function<PermissionState()> contacts;
  std::function<PermissionState()> calendar;

  // The readings of `desktop`, which must outlive them.
  static GrantReads live(platform::Desktop& desktop);
};

namespace Permissions {

// The gate: returns for `granted`, throws HelperFailure "os_permission" for every other state.
void require(PermissionState state);

// The status mappings of the system's raw values.
PermissionState fromInputMonitoringAccess(int32_t access);  // 0 granted, 1 denied, else not_asked
PermissionState fromContactsStatus(int32_t status);         // 0 not_asked, 1-2 denied, 3 granted, 4+ unknown
PermissionState fromCalendarStatus(int32_t status);         // 0 not_asked, 1-2 denied, 3 granted, 4+ denied

// The same mappings over the desktop's current values.
PermissionState inputMonitoring(platform::Desktop& desktop);
PermissionState contacts(platform::Desktop& desktop);
PermissionState calendar(platform::Desktop& desktop);

// App key ("messages", "mail", "system_events", "safari") to bundle identifier.
const std::unordered_map<std::string, std::string>& automationApps();

// "permissions.status": the seven-key answer. Never fails. Main thread. `checks` null means the
// shared table.
Awaitable<Json> status(bool systemEvents, AutomationProbe probe, AutomationChecks* checks, GrantReads reads);

// "permissions.request" of one kind on `desktop`; "bad_input" for a kind outside the table.
// Main thread.
Awaitable<Json> request(std::string kind, platform::Desktop& desktop);

// The automation branch of a request: {"state"}, or {"state": "unknown", "asking": true} at once
// while that app is already being asked about. Never throws. Main thread.
Awaitable<Json> requestAutomation(std::string bundleId, AutomationProbe probe, AutomationChecks* checks);

// Status and requests over `desktop` (which must outlive the service), as the dispatcher
// reaches them.
std::unique_ptr<PermissionsService> liveService(platform::Desktop& desktop);

}  // namespace Permissions

}  // namespace vantle
