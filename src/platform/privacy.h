// Privacy grants of the simulated desktop ("grants.json"), and the prompts that change them.
//
// Readings give the system's raw values; the helper maps them to permission states. A request
// shows the system's prompt only while the permission is undecided (logged as a "prompt" effect);
// the user's answer comes from the state's "prompts" entry for that kind and is written back to
// "grants.json" as the system would record it. Every function is safe for concurrent use.
#pragma once

#include <cstdint>
#include <string>

#include "platform/desktop.h"

namespace vantle::platform {

// Accessibility trust of the helper. The prompting form shows the prompt when untrusted and
// still answers the trust it found (the user's choice shows in later readings).
bool accessibilityTrusted(Desktop& desktop);
bool accessibilityTrustedPrompting(Desktop& desktop);

// Screen capture access: the preflight reading, and the request (prompts like Accessibility).
bool screenCaptureAccess(Desktop& desktop);
bool requestScreenCaptureAccess(Desktop& desktop);

// Input Monitoring access for listening to events: 0 granted, 1 denied, 2 unknown. The request
// prompts while it is 2.
int32_t inputMonitoringAccess(Desktop& desktop);
void requestInputMonitoringAccess(Desktop& desktop);

// Contacts and Calendars authorisation statuses (0 not determined, 1 restricted, 2 denied,
// 3 authorised or full access, 4 and above newer values). The requests prompt while the status is
// 0 and block until the user answers; a prompt answered "error" throws std::runtime_error, the
// system's request failing. Call them off the main thread.
int32_t contactsAuthorization(Desktop& desktop);
void requestContactsAccess(Desktop& desktop);
int32_t calendarAuthorization(Desktop& desktop);
void requestCalendarAccess(Desktop& desktop);

// Apple-event permission of the helper toward the app `bundleId`: 0 allowed, -1743 not
// permitted, -1744 would need the user's consent, -600 the app is not running. With
// `askUserIfNeeded` an undecided permission shows the prompt and waits for the user's answer.
// Blocks for the entry's "checkMs" (or "askMs" while prompting): call it off the main thread.
int32_t automationPermission(const std::string& bundleId, bool askUserIfNeeded, Desktop& desktop);

}  // namespace vantle::platform
