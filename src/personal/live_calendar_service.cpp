#include "personal/live_calendar_service.h"

#include <algorithm>

#include "core/arguments.h"
#include "core/helper_failure.h"
#include "core/text.h"
#include "permissions/permissions.h"
#include "personal/answer_list.h"
#include "personal/calendar_objects.h"

namespace vantle {
namespace {

constexpr auto kLongestWindow = std::chrono::seconds(7'948'800);  // 92 days

HelperFailure cannotChange() {
  return {"not_supported", "That calendar cannot be changed."};
}

// Resets the store on every way out of a change once the permission gate has passed.
struct ResetAfter {
  platform::CalendarStore* store;
  ~ResetAfter() {
    if (store) store->reset();
  }
};

EventTime dateField(const Dictionary& fields, const char* key) {
  return eventTime(fields.date(key));
}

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

Awaitable<Json> LiveCalendarService::events(Json args) {
  auto body = [this, args = std::move(args)] { return eventsNow(args); };
  co_return co_await onLane(lane_, std::move(body));
}

Awaitable<Json> LiveCalendarService::change(Json args, std::string action) {
  auto body = [this, args = std::move(args), action = std::move(action)] { return changeNow(args, action); };
  co_return co_await onLane(lane_, std::move(body));
}

Awaitable<Json> LiveCalendarService::restore(Json args) {
  auto body = [this, args = std::move(args)] { return restoreNow(args); };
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

Json LiveCalendarService::eventsNow(const Json& args) {
  check();
  Dictionary fields(args);
  const EventTime from = dateField(fields, "from");
  const EventTime to = dateField(fields, "to");
  if (!(from < to) || to - from > kLongestWindow) throw HelperFailure::badInput();
  const int64_t limit = fields.integer("limit", 100, 1, 500);
  std::optional<std::vector<std::string>> calendarIds;
  if (const Json* ids = fields.find("calendarIds")) {
    if (!ids->is_array() || ids->size() > 500) throw HelperFailure::badInput();
    for (const auto& id : *ids) {
      if (!id.is_string()) throw HelperFailure::badInput();
    }
    if (ids->empty()) return Json{{"events", Json::array()}};
    calendarIds.emplace();
    for (const auto& id : *ids) calendarIds->push_back(calendar(id.get<std::string>()).identifier);
  }
  const std::string query = folded(fields.string("query", "", 200));
  // The store answers in start order (an event without a start never overlaps a window), so the
  // read ends with the last event answered.
  AnswerList events;
  store().events(from, to, calendarIds, [&](const platform::Event& event) {
    if (!query.empty()) {
      std::string text =
          event.title.value_or("") + " " + event.location.value_or("") + " " + event.notes.value_or("");
      if (folded(text).find(query) == std::string::npos) return true;
    }
    return events.add(eventObject(event)) && events.size() < limit;
  });
  return Json{{"events", events.take()}};
}

Json LiveCalendarService::changeNow(const Json& args, const std::string& action) {
  Dictionary fields(args);
  if (const Json* guests = fields.find("attendees");
      guests && guests->is_array() && !guests->empty() &&
      std::all_of(guests->begin(), guests->end(), [](const Json& g) { return g.is_string(); })) {
    throw HelperFailure("not_supported",
                        "On a Mac, add the event without guests and send the invitation by email.");
  }
  check();
  ResetAfter reset{&store()};
  platform::Event event;
  Json before;
  if (action == "create") {
    event = store().newEvent();
  } else {
    auto found = store().event(fields.string("event_id", std::nullopt, 300));
    if (!found) throw HelperFailure("not_found", "That calendar event could not be found.");
    event = std::move(*found);
    before = eventObject(event);
  }
  if (action == "delete") {
    if (!writable(event.calendarIdentifier)) throw cannotChange();
    if (!event.participants.empty()) {
      throw HelperFailure("not_supported", "This helper cannot delete an event with guests.");
    }
    const std::string id = event.eventIdentifier;
    store().remove(event);
    return Json{{"id", id}, {"before", writtenAhead(before)}};
  }
  apply(args, event, action == "create", false);
  store().save(event);
  return Json{{"id", event.eventIdentifier}, {"before", writtenAhead(before)}};
}

// Writes the argument fields onto the event in the order of their checks; the first bad field
// throws. A restore writes back within the restore's own bounds.
void LiveCalendarService::apply(const Json& args, platform::Event& event, bool creating, bool restoring) {
  Dictionary fields(args);
  if (const Json* guests = fields.find("attendees")) {
    if (!guests->is_array() || guests->size() > (restoring ? 1000u : 50u)) throw HelperFailure::badInput();
    std::vector<std::string> requested;
    for (const auto& guest : *guests) {
      if (!guest.is_string()) throw HelperFailure::badInput();
      requested.push_back(guest.get<std::string>());
    }
    checkAttendees(requested, guestAddresses(event, true), false, restoring);
  }
  const std::string original = event.calendarIdentifier;
  if (creating || fields.find("calendar") != nullptr) {
    std::optional<std::string> named;
    if (fields.find("calendar") != nullptr) named = fields.string("calendar", std::nullopt, 200);
    event.calendarIdentifier = calendar(named).identifier;
  }
  // Both the calendar the event is in and the one it goes to must allow changes.
  if (!writable(event.calendarIdentifier)) throw cannotChange();
  if (!creating && original != event.calendarIdentifier && !writable(original)) throw cannotChange();
  auto text = [&](const char* key, int64_t max, int64_t restoreMax, std::optional<std::string>& target) {
    if (fields.find(key) != nullptr || (creating && std::string_view(key) == "title")) {
      target = fields.string(key, std::nullopt, restoring ? restoreMax : max);
    }
  };
  text("title", 500, 65'536, event.title);
  if (creating || fields.find("start") != nullptr) event.startDate = dateField(fields, "start");
  if (creating || fields.find("end") != nullptr) event.endDate = dateField(fields, "end");
  if (fields.find("all_day") != nullptr) event.allDay = fields.boolean("all_day");
  text("location", 500, 65'536, event.location);
  text("notes", 10'000, 262'144, event.notes);
  if (const Json* minutes = fields.find("alarms_minutes")) {
    if (!minutes->is_array() || minutes->size() > 5) throw HelperFailure::badInput();
    std::vector<platform::Alarm> alarms;
    for (const auto& entry : *minutes) {
      auto value = finiteNumber(entry);
      if (!value || !isIntegral(*value) || *value < 0 || *value > 40'320) throw HelperFailure::badInput();
      platform::Alarm alarm;
      alarm.relativeOffset = -60 * *value;
      alarms.push_back(alarm);
    }
    event.alarms = std::move(alarms);
  }
  if (!event.startDate || !event.endDate || !(*event.startDate < *event.endDate))
    throw HelperFailure::badInput();
}

Json LiveCalendarService::restoreNow(const Json& args) {
  check();
  ResetAfter reset{&store()};
  Dictionary fields(args);
  const std::string id = fields.string("id", std::nullopt, 300);
  const Json* before = fields.find("before");
  if (before == nullptr) throw HelperFailure::badInput();
  if (before->is_null()) {
    auto found = store().event(id);
    if (!found) return Json{{"id", id}};
    if (!found->participants.empty()) {
      throw HelperFailure("not_supported", "This helper cannot delete an event with guests.");
    }
    store().remove(*found);
    return Json{{"id", id}};
  }
  if (!before->is_object()) throw HelperFailure::badInput();
  auto found = store().event(id);
  const bool creating = !found;
  platform::Event event = creating ? store().newEvent() : std::move(*found);
  Json copy = *before;
  copy.erase("all_day");
  if (auto allDay = before->find("allDay"); allDay != before->end()) copy["all_day"] = *allDay;
  apply(copy, event, creating, true);
  auto zone = before->find("_timeZone");
  if (zone != before->end() && zone->is_string() && platform::isKnownTimeZone(zone->get<std::string>())) {
    event.timeZone = zone->get<std::string>();
  } else {
    event.timeZone.reset();
  }
  if (auto alarms = before->find("_alarms");
      alarms != before->end() && alarms->is_array() &&
      std::all_of(alarms->begin(), alarms->end(), [](const Json& a) { return a.is_object(); })) {
    std::vector<platform::Alarm> restored;
    for (const auto& alarm : *alarms) restored.push_back(restoreAlarm(alarm));
    event.alarms = std::move(restored);
  }
  store().save(event);
  return Json{{"id", event.eventIdentifier.empty() ? id : event.eventIdentifier}};
}

}  // namespace vantle
