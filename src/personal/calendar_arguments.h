// The arguments of the calendar operations, read once from a request that passed its shape.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "core/field.h"
#include "platform/calendar_store.h"

namespace vantle {

// "calendar.events": the window, the calendars (none: all of them) and the words to look for.
struct EventsQuery {
  platform::EventTime from;
  platform::EventTime to;
  int64_t limit = 100;
  std::optional<std::vector<std::string>> calendarIds;
  std::string query;
};

// The fields a change or a restore writes onto an event: an absent one is left as it is.
struct EventFields {
  std::optional<std::string> calendar;  // an id or a title
  std::optional<std::string> title;
  std::optional<platform::EventTime> start;
  std::optional<platform::EventTime> end;
  std::optional<bool> allDay;
  std::optional<std::string> location;
  std::optional<std::string> notes;
  std::optional<std::vector<std::string>> attendees;
  std::optional<std::vector<platform::Alarm>> alarms;
};

// "calendar.create", "calendar.update" and "calendar.delete".
struct EventChange {
  std::string action;                  // "create", "update" or "delete"
  std::optional<std::string> eventId;  // the event an update or a delete changes
  EventFields fields;
};

// What "calendar.restore" puts back: the fields of a "before" object and its time zone.
struct EventBefore {
  EventFields fields;
  std::optional<std::string> timeZone;
};

// "calendar.restore": the event and what to put back; none deletes it.
struct EventRestore {
  std::string id;
  std::optional<EventBefore> before;
};

// The shape of the "before" object "calendar.restore" takes: the event object a change answers.
const Field& eventBeforeShape();

EventsQuery readEventsQuery(const Json& args);
EventChange readEventChange(const Json& args, std::string action);
EventRestore readEventRestore(const Json& args);
// A "before" object of the shape above.
EventBefore readEventBefore(const Json& before);

// Whether "calendar.restore" takes `before`, the event object of `event`, back as it is: its shape
// and its reading accept it, the start is before the end, and what it reads gives back the event's
// moments (to the millisecond the object writes) and its alarms as the object shows them. Whether
// the system knows its time zone is the caller's to ask. Pure.
bool restorable(const platform::Event& event, const Json& before);

}  // namespace vantle
