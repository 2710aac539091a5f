// The JSON forms of calendars, events and alarms, and the calendar rules that need no store:
// the guest rule and turning an alarm object back into an alarm. Pure; safe for concurrent use.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "core/dates.h"
#include "platform/calendar_store.h"

namespace vantle {

using platform::EventTime;

// An argument's moment as the store holds it.
EventTime eventTime(TimePoint moment);

// "YYYY-MM-DDTHH:MM:SS.mmmZ" in UTC, for every year the store holds.
std::string eventTimestamp(EventTime moment);

// Whether an event's object writes `start` and `end` as times that read back in that order: both
// in years 1 to 9999 (UTC), the start before the end once both are cut to the millisecond.
bool spanReadsBack(EventTime start, EventTime end);

// {"id", "title", "account", "source", "writable"}.
Json calendarObject(const platform::Calendar& calendar);

// The eleven keys of an event: "id", "calendar", "title", "start", "end", "allDay", "location",
// "notes", "attendees", "_alarms", "_timeZone".
Json eventObject(const platform::Event& event);

// The bytes of the texts an event's object carries as they are (all but the guests): less than
// it takes written.
int64_t carriedBytes(const platform::Event& event);

// {"relative", "proximity"} and "absolute", "email", "sound", "location" when the alarm has them.
Json alarmObject(const platform::Alarm& alarm);

// An alarm object back as an alarm; "bad_input" when it cannot be.
platform::Alarm restoreAlarm(const Json& object);

// The guest addresses of an event: each URL without "mailto:"; `lowered` also lower-cases them.
std::vector<std::string> guestAddresses(const platform::Event& event, bool lowered);

// The guest rule: throws "not_supported" unless the requested guests (none: not given) may
// stand beside the existing ones; see the calendar's change rules.
void checkAttendees(const std::optional<std::vector<std::string>>& requested,
                    const std::vector<std::string>& existing, bool deleting, bool restoring);

}  // namespace vantle
