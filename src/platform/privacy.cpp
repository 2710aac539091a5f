#include "platform/privacy.h"

#include <chrono>
#include <stdexcept>

#include "platform/workspace.h"

namespace vantle::platform {

namespace {

constexpr int32_t kProcNotFound = -600;
constexpr int32_t kWouldRequireConsent = -1744;
constexpr int32_t kNotPermitted = -1743;

std::string promptAnswer(Desktop& desktop, const std::string& kind) {
  auto state = desktop.state();
  auto it = state->grants.prompts.find(kind);
  return it == state->grants.prompts.end() ? "" : it->second;
}

// Shows the prompt of `kind` and gives the user's answer ("" when the user does not answer).
std::string prompt(Desktop& desktop, const std::string& kind, Json details = Json::object()) {
  details["effect"] = "prompt";
  details["kind"] = kind;
  desktop.appendEffect(details);
  return promptAnswer(desktop, kind);
}

void record(Desktop& desktop, const std::string& key, Json value) {
  desktop.update("grants.json", [&](Json& doc) { doc[key] = value; });
}

// The on-off grants: the prompt appears only while not granted; the answer is what it finds.
bool requestSwitch(Desktop& desktop, const std::string& key, bool granted) {
  if (granted) return true;
  std::string answer = prompt(desktop, key);
  if (answer == "allow") record(desktop, key, true);
  return false;
}

// Contacts and Calendars: prompt while not determined; "error" fails the request.
void requestStore(Desktop& desktop, const std::string& key, int32_t status) {
  if (status != 0) return;
  std::string answer = prompt(desktop, key);
  if (answer == "error") throw std::runtime_error("The system could not ask for " + key + " access.");
  if (answer == "allow") record(desktop, key, 3);
  if (answer == "deny") record(desktop, key, 2);
}

// The system takes this long, on the desktop's clock.
void sleepMillis(Desktop& desktop, int64_t ms) {
  desktop.sleep(std::chrono::milliseconds(ms));
}

bool isRunning(const std::string& bundleId, Desktop& desktop) {
  for (const auto& app : runningApplications(bundleId, desktop)) {
    if (!app.terminated) return true;
  }
  return false;
}

}  // namespace

bool accessibilityTrusted(Desktop& desktop) {
  return desktop.state()->grants.accessibility;
}

bool accessibilityTrustedPrompting(Desktop& desktop) {
  return requestSwitch(desktop, "accessibility", accessibilityTrusted(desktop));
}

bool screenCaptureAccess(Desktop& desktop) {
  return desktop.state()->grants.screenRecording;
}

bool requestScreenCaptureAccess(Desktop& desktop) {
  return requestSwitch(desktop, "screenRecording", screenCaptureAccess(desktop));
}

int32_t inputMonitoringAccess(Desktop& desktop) {
  return desktop.state()->grants.inputMonitoring;
}

void requestInputMonitoringAccess(Desktop& desktop) {
  if (inputMonitoringAccess(desktop) != 2) return;
  std::string answer = prompt(desktop, "inputMonitoring");
  if (answer == "allow") record(desktop, "inputMonitoring", 0);
  if (answer == "deny") record(desktop, "inputMonitoring", 1);
}

int32_t contactsAuthorization(Desktop& desktop) {
  return desktop.state()->grants.contacts;
}
void requestContactsAccess(Desktop& desktop) {
  requestStore(desktop, "contacts", contactsAuthorization(desktop));
}
int32_t calendarAuthorization(Desktop& desktop) {
  return desktop.state()->grants.calendar;
}
void requestCalendarAccess(Desktop& desktop) {
  requestStore(desktop, "calendar", calendarAuthorization(desktop));
}

int32_t automationPermission(const std::string& bundleId, bool askUserIfNeeded, Desktop& desktop) {
  SimAutomation entry;
  if (auto state = desktop.state(); state->grants.automation.count(bundleId)) {
    entry = state->grants.automation.at(bundleId);
  }
  sleepMillis(desktop, entry.checkMs);
  if (!isRunning(bundleId, desktop)) return kProcNotFound;
  if (!askUserIfNeeded || entry.status != kWouldRequireConsent) return entry.status;
  desktop.appendEffect({{"effect", "prompt"}, {"kind", "automation"}, {"bundleId", bundleId}});
  sleepMillis(desktop, entry.askMs);
  if (!entry.ask) return kWouldRequireConsent;
  int32_t answer = *entry.ask;
  if (answer != 0 && answer != kNotPermitted) return answer;  // no decision: nothing recorded
  desktop.update("grants.json", [&](Json& doc) {
    if (!doc.contains("automation") || !doc["automation"].is_object()) doc["automation"] = Json::object();
    auto& app = doc["automation"][bundleId];
    if (!app.is_object()) app = Json::object();
    app["status"] = answer;
  });
  return answer;
}

}  // namespace vantle::platform
