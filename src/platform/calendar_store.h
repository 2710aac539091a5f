// The calendar store: the stand-in for the system's event store, a SQLite database shared by
// every process of the user ("<platformRoot()>/calendar/calendar.db", laid out in
// docs/platform.md). Sources, calendars (one of them the default for new events) and events with
// their alarms and guests; no recurring events. Fields the helper never writes (an event's
// guests, anything else) are kept by every write.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "platform/sqlite_db.h"

namespace vantle::platform {

// Moments as the store keeps them: microseconds since 1970 in UTC, covering years 1 to 9999 and more.
using EventTime = std::chrono::sys_time<std::chrono::microseconds>;

struct CalendarSource {
  std::string identifier;
  std::string title;
};

struct Calendar {
  std::string identifier;
  std::string title;
  std::optional<CalendarSource> source;  // none when its source is missing
  bool allowsContentModifications = true;
};

struct StructuredLocation {
  std::string title;
  double radius = 0;
  std::optional<double> latitude;  // both or neither
  std::optional<double> longitude;
};

struct Alarm {
  double relativeOffset = 0;  // seconds from the start, negative before it
  std::optional<EventTime> absoluteDate;
  int64_t proximity = 0;  // 0 none, 1 on entering, 2 on leaving
  std::optional<std::string> emailAddress;
  std::optional<std::string> soundName;
  std::optional<StructuredLocation> structuredLocation;
};

struct Event {
  int64_t row = 0;                 // the store's own key; 0 for an event not saved yet
  std::string eventIdentifier;     // "" when it has none
  std::string calendarIdentifier;  // "" when it has none
  std::optional<std::string> title;
  std::optional<std::string> location;
  std::optional<std::string> notes;
  std::optional<EventTime> startDate;
  std::optional<EventTime> endDate;
  bool allDay = false;
  std::optional<std::string> timeZone;    // an IANA identifier; none for a floating event
  std::vector<std::string> participants;  // each guest's address URL ("mailto:ann@example.com"); read-only
  std::vector<Alarm> alarms;
};

// One connection to the calendar store. Every member throws StoreError when the store fails.
// REQUIRES: external synchronization (one thread at a time).
class CalendarStore {
 public:
  virtual ~CalendarStore() = default;

  // Every calendar, in the store's order.
  virtual std::vector<Calendar> calendars() = 0;
  // The calendar with that identifier, or none.
  virtual std::optional<Calendar> calendar(const std::string& identifier) = 0;
  // The calendar new events go to, or none.
  virtual std::optional<Calendar> defaultCalendarForNewEvents() = 0;
  // The events that overlap [from, to) (an event of no length counts when it starts there), in
  // the calendars named, or in all when `calendars` is none; by start, ties in the store's order.
  // Each is read only when reached and passed to `each` until it returns false.
  virtual void events(EventTime from, EventTime to, const std::optional<std::vector<std::string>>& calendars,
                      const std::function<bool(const Event&)>& each) = 0;
  // The event with that identifier, or none.
  virtual std::optional<Event> event(const std::string& identifier) = 0;
  // A new event, not saved: in the machine's time zone, in no calendar. Throws ModuleUnavailable
  // when the locale module (platform/locale_rules.h) cannot be loaded.
  virtual Event newEvent() = 0;
  // Saves this one event in one transaction: a new one gets its row and a fresh identifier. Its
  // guests are never written.
  virtual void save(Event& event) = 0;
  // Removes this one event in one transaction.
  virtual void remove(const Event& event) = 0;
  // Forgets what the connection holds, so the next call reads the store afresh.
  virtual void reset() = 0;
};

// Opens the calendar store of `desktop`'s user ("calendar/calendar.db" beside the desktop's
// folder; made, empty, when missing). Throws StoreError.
std::unique_ptr<CalendarStore> openCalendarStore(Desktop& desktop);

// Whether `identifier` names a time zone of the system's database (ICU's). Throws
// ModuleUnavailable when the locale module (platform/locale_rules.h) cannot be loaded.
bool isKnownTimeZone(const std::string& identifier);

}  // namespace vantle::platform
