#include "personal/live_calendar_service.h"

#include <algorithm>

#include "core/helper_failure.h"
#include "core/text.h"
#include "permissions/permissions.h"
#include "personal/answer_list.h"
#include "personal/calendar_arguments.h"
#include "personal/calendar_objects.h"
#include "platform/free_memory.h"

namespace vantle {
namespace {

constexpr int64_t kLargeEventBytes = 1 << 20;
constexpr auto kLongestWindow = std::chrono::seconds(7'948'800);  // 92 days

HelperFailure cannotChange() {
  return {"not_supported", "That calendar cannot be changed."};
}

// A change answers the event as it was for its undo; an event whose object "calendar.restore"
// would not take back as it is (another program's event without times, say) is left unchanged.
HelperFailure cannotPutBack() {
  return {"not_supported",
          "This event holds values this helper could not put back, so it was left unchanged."};
}

// Whether "calendar.restore" would put the event back from `before`, its object, as it is. The
// restore leaves an event whose time zone the system does not know floating.
bool undoable(const platform::Event& event, const Json& before) {
  return restorable(event, before) && (!event.timeZone || platform::isKnownTimeZone(*event.timeZone));
}

HelperFailure unwritableTimes() {
  return {"bad_input",
          "An event's start and end must be in years 1 to 9999 (UTC), the start at least a millisecond "
          "before the end."};
}

// The time zone a save writes: a restore would leave one the system does not know floating, so
// such an event is floating from the start.
std::optional<std::string> knownZone(const std::optional<std::string>& zone) {
  if (zone && platform::isKnownTimeZone(*zone)) return zone;
  return std::nullopt;
}

// Resets the store on every way out of a change once the permission gate has passed.
struct ResetAfter {
  platform::CalendarStore* store;
  ~ResetAfter() {
    if (store) store->reset();
  }
};

template <class Body>
Awaitable<Json> onLane(StoreLane& lane, Body body) {
  co_return co_await lane.run(std::move(body));
}

}  // namespace

LiveCalendarService::LiveCalendarService(OpenStore open, std::function<PermissionState()> permission)
    : open_(std::move(open)), permission_(std::move(permission)) {}

Awaitable<Json> LiveCalendarService::list() {
  auto body = [this] { return listNow(); };
  co_return co_await onLane(lane_, std::move(body));
}

Awaitable<Json> LiveCalendarService::events(EventsQuery query) {
  auto body = [this, query = std::move(query)] { return eventsNow(query); };
  co_return co_await onLane(lane_, std::move(body));
}

Awaitable<Json> LiveCalendarService::change(EventChange change) {
  auto body = [this, change = std::move(change)] { return changeNow(change); };
  co_return co_await onLane(lane_, std::move(body));
}

Awaitable<Json> LiveCalendarService::restore(EventRestore restore) {
  auto body = [this, restore = std::move(restore)] { return restoreNow(restore); };
  co_return co_await onLane(lane_, std::move(body));
}

void LiveCalendarService::check() {
  Permissions::require(permission_());
}

platform::CalendarStore& LiveCalendarService::store() {
  if (!store_) store_ = open_();
  return *store_;
}

platform::Calendar LiveCalendarService::calendar(const std::optional<std::string>& id) {
  if (!id) {
    if (auto fallback = store().defaultCalendarForNewEvents()) return *fallback;
    throw HelperFailure("not_found", "No default calendar is available.");
  }
  if (auto exact = store().calendar(*id)) return *exact;
  const std::string wanted = folded(*id);
  std::vector<platform::Calendar> titled;
  for (auto& candidate : store().calendars()) {
    if (folded(candidate.title) == wanted) titled.push_back(std::move(candidate));
  }
  if (titled.size() == 1) return titled.front();
  throw HelperFailure(titled.empty() ? "not_found" : "bad_input", "Choose one calendar by its id.");
}

// A calendar that is gone allows nothing.
bool LiveCalendarService::writable(const std::string& calendarId) {
  auto found = store().calendar(calendarId);
  return found && found->allowsContentModifications;
}

Json LiveCalendarService::listNow() {
  check();
  AnswerList calendars;
  for (const auto& calendar : store().calendars()) {
    if (!calendars.add(calendarObject(calendar))) break;
  }
  return Json{{"calendars", calendars.take()}};
}

Json LiveCalendarService::eventsNow(const EventsQuery& asked) {
  check();
  const EventTime from = asked.from;
  const EventTime to = asked.to;
  if (!(from < to) || to - from > kLongestWindow) throw HelperFailure::badInput();
  const int64_t limit = asked.limit;
  std::optional<std::vector<std::string>> calendarIds;
  if (asked.calendarIds) {
    if (asked.calendarIds->empty()) return Json{{"events", Json::array()}};
    calendarIds.emplace();
    for (const auto& id : *asked.calendarIds) calendarIds->push_back(calendar(id).identifier);
  }
  const std::string query = folded(asked.query);
  // The store answers in start order (an event without a start never overlaps a window), so the
  // read ends with the last event answered.
  AnswerList events;
  int64_t largest = 0;
  store().events(from, to, calendarIds, [&](const platform::Event& event) {
    const int64_t least = carriedBytes(event);
    largest = std::max(largest, least);
    if (!query.empty()) {
      auto part = [](const std::optional<std::string>& text) { return text ? std::string_view(*text) : ""; };
      std::string text(part(event.title));
      text.append(" ").append(part(event.location)).append(" ").append(part(event.notes));
      if (foldedInPlace(std::move(text)).find(query) == std::string::npos) return true;
    }
    // An event that cannot fit ends the answer without being written.
    return events.mayFit(least) && events.add(eventObject(event)) && events.size() < limit;
  });
  // The large blocks of a read that met a large event go back to the system.
  if (largest > kLargeEventBytes) platform::returnFreeMemory();
  return Json{{"events", events.take()}};
}

Json LiveCalendarService::changeNow(const EventChange& change) {
  // Guests are refused before anything else: a change cannot invite them.
  if (change.fields.attendees && !change.fields.attendees->empty()) {
    throw HelperFailure("not_supported",
                        "On a Mac, add the event without guests and send the invitation by email.");
  }
  const std::string& action = change.action;
  check();
  ResetAfter reset{&store()};
  platform::Event event;
  Json before;
  if (action == "create") {
    event = store().newEvent();
    event.timeZone = knownZone(event.timeZone);
  } else {
    auto found = change.eventId ? store().event(*change.eventId) : std::nullopt;
    if (!found) throw HelperFailure("not_found", "That calendar event could not be found.");
    event = std::move(*found);
    before = eventObject(event);
  }
  if (action == "delete") {
    if (!writable(event.calendarIdentifier)) throw cannotChange();
    if (!event.participants.empty()) {
      throw HelperFailure("not_supported", "This helper cannot delete an event with guests.");
    }
    if (!undoable(event, before)) throw cannotPutBack();
    const std::string id = event.eventIdentifier;
    store().remove(event);
    return Json{{"id", id}, {"before", writtenAhead(before)}};
  }
  // Asked of the event as found, before apply changes it; refused only once apply has passed.
  const bool putBack = action == "create" || undoable(event, before);
  apply(change.fields, event, action == "create", false);
  if (!putBack) throw cannotPutBack();
  store().save(event);
  return Json{{"id", event.eventIdentifier}, {"before", writtenAhead(before)}};
}

// Writes the fields onto the event in the order of their checks; the first bad field throws.
void LiveCalendarService::apply(const EventFields& fields, platform::Event& event, bool creating,
                                bool restoring) {
  if (fields.attendees) checkAttendees(fields.attendees, guestAddresses(event, true), false, restoring);
  const std::string original = event.calendarIdentifier;
  if (creating || fields.calendar) event.calendarIdentifier = calendar(fields.calendar).identifier;
  // Both the calendar the event is in and the one it goes to must allow changes.
  if (!writable(event.calendarIdentifier)) throw cannotChange();
  if (!creating && original != event.calendarIdentifier && !writable(original)) throw cannotChange();
  // A new event needs its title and its times.
  if (creating && (!fields.title || !fields.start || !fields.end)) throw HelperFailure::badInput();
  if (fields.title) event.title = fields.title;
  if (fields.start) event.startDate = fields.start;
  if (fields.end) event.endDate = fields.end;
  if (fields.allDay) event.allDay = *fields.allDay;
  if (fields.location) event.location = fields.location;
  if (fields.notes) event.notes = fields.notes;
  if (fields.alarms) event.alarms = *fields.alarms;
  if (!event.startDate || !event.endDate || !(*event.startDate < *event.endDate))
    throw HelperFailure::badInput();
  // Times set here must come back from the event's "before", or the change could not be undone.
  if ((fields.start || fields.end) && !spanReadsBack(*event.startDate, *event.endDate))
    throw unwritableTimes();
}

Json LiveCalendarService::restoreNow(const EventRestore& restore) {
  check();
  ResetAfter reset{&store()};
  const std::string& id = restore.id;
  if (!restore.before) {
    auto found = store().event(id);
    if (!found) return Json{{"id", id}};
    if (!found->participants.empty()) {
      throw HelperFailure("not_supported", "This helper cannot delete an event with guests.");
    }
    store().remove(*found);
    return Json{{"id", id}};
  }
  auto found = store().event(id);
  const bool creating = !found;
  platform::Event event = creating ? store().newEvent() : std::move(*found);
  apply(restore.before->fields, event, creating, true);
  event.timeZone = knownZone(restore.before->timeZone);
  store().save(event);
  return Json{{"id", event.eventIdentifier.empty() ? id : event.eventIdentifier}};
}

}  // namespace vantle
