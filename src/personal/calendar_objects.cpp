/*
 * Writes calendars, events and alarms as JSON, reads alarm objects back, and decides which guest
 * requests are allowed. An event's object is built from alarmObject and guestAddresses, and
 * restoreAlarm reverses the alarm part, so a key changed in one has to change in the other. Stored
 * moments are kept in microseconds but written in milliseconds, which is why spanReadsBack
 * compares the cut values. Nothing here keeps state between calls.
 */
#include "personal/calendar_objects.h"

#include <set>

#include "core/arguments.h"
#include "core/dates.h"
#include "core/helper_failure.h"
#include "core/text.h"

namespace vantle {
namespace {

const char* kInviteByEmail = "On a Mac, add the event without guests and send the invitation by email.";

// Removes each occurrence, not just a leading one. The search restarts from the front after an
// erase, so a scheme formed by joining the remains goes too: "mamailto:ilto:x" becomes "mailto:x",
// then "x".
std::string withoutMailto(std::string url) {
  const std::string scheme = "mailto:";
  for (size_t at; (at = url.find(scheme)) != std::string::npos;) url.erase(at, scheme.size());
  return url;
}

}  // namespace

EventTime eventTime(TimePoint moment) {
  // floor rounds towards the past even before 1970, where a plain duration cast would round
  // towards zero and move the moment later.
  return std::chrono::floor<std::chrono::microseconds>(moment);
}

// Event times share the date writer's unit, so they are written by it.
std::string eventTimestamp(EventTime moment) {
  return timestamp(moment);
}

bool spanReadsBack(EventTime start, EventTime end) {
  using namespace std::chrono;
  // The text writes four digits of year, and the date reader takes none before year 1.
  constexpr sys_days first = year(1) / January / 1;
  // An exclusive bound, so the last microsecond of year 9999 still counts as written.
  constexpr sys_days past = year(10'000) / January / 1;
  auto written = [&](EventTime moment) { return moment >= first && moment < past; };
  // Starts and ends within one millisecond fail: .1234 and .1239 are both written as .123, leaving
  // no span.
  return written(start) && written(end) && floor<milliseconds>(start) < floor<milliseconds>(end);
}

Json calendarObject(const platform::Calendar& calendar) {
  // A calendar without a source answers empty texts for its account and source.
  return Json{{"id", calendar.identifier},
              {"title", calendar.title},
              {"account", calendar.source ? calendar.source->title : ""},
              {"source", calendar.source ? calendar.source->identifier : ""},
              {"writable", calendar.allowsContentModifications}};
}

Json alarmObject(const platform::Alarm& alarm) {
  Json out{{"relative", alarm.relativeOffset}, {"proximity", alarm.proximity}};
  if (alarm.absoluteDate) out["absolute"] = eventTimestamp(*alarm.absoluteDate);
  if (alarm.emailAddress) out["email"] = *alarm.emailAddress;
  if (alarm.soundName) out["sound"] = *alarm.soundName;
  if (const auto& place = alarm.structuredLocation) {
    Json location{{"title", place->title}, {"radius", place->radius}};
    // Coordinates are written only as a pair; restoreAlarm likewise ignores one without the other.
    if (place->latitude && place->longitude) {
      location["latitude"] = *place->latitude;
      location["longitude"] = *place->longitude;
    }
    out["location"] = location;
  }
  return out;
}

Json eventObject(const platform::Event& event) {
  Json alarms = Json::array();
  for (const auto& alarm : event.alarms) alarms.push_back(alarmObject(alarm));
  Json attendees = Json::array();
  // The addresses keep their original case here; checkAttendees lower-cases both sides when it
  // compares them.
  for (const auto& guest : guestAddresses(event, false)) attendees.push_back(guest);
  // A moment the event lacks is written as null.
  auto moment = [](const std::optional<EventTime>& t) { return t ? Json(eventTimestamp(*t)) : Json(); };
  // Missing texts are written as "", so a reader cannot tell a missing title from an empty one. A
  // missing time zone stays null.
  return Json{{"id", event.eventIdentifier},
              {"calendar", event.calendarIdentifier},
              {"title", event.title.value_or("")},
              {"start", moment(event.startDate)},
              {"end", moment(event.endDate)},
              {"allDay", event.allDay},
              {"location", event.location.value_or("")},
              {"notes", event.notes.value_or("")},
              {"attendees", attendees},
              {"_alarms", alarms},
              {"_timeZone", event.timeZone ? Json(*event.timeZone) : Json()}};
}

// Keys, numbers, dates and guests are left out, and JSON quoting or escaping can only lengthen the
// counted texts, so the sum is a lower bound that needs no writing.
int64_t carriedBytes(const platform::Event& event) {
  auto size = [](const std::optional<std::string>& text) { return text ? text->size() : 0; };
  size_t bytes = event.eventIdentifier.size() + event.calendarIdentifier.size() + size(event.title) +
                 size(event.location) + size(event.notes) + size(event.timeZone);
  for (const auto& alarm : event.alarms) {
    bytes += size(alarm.emailAddress) + size(alarm.soundName);
    if (alarm.structuredLocation) bytes += alarm.structuredLocation->title.size();
  }
  return static_cast<int64_t>(bytes);
}

platform::Alarm restoreAlarm(const Json& object) {
  Dictionary fields(object);
  platform::Alarm alarm;
  // A fixed moment takes precedence: with "absolute" present, "relative" is not read and the
  // offset keeps its default. That is why such an alarm may not be written again exactly as it
  // was.
  if (fields.find("absolute") != nullptr) {
    auto moment = parseDateArgument(fields.string("absolute", std::nullopt, 10'000));
    if (!moment) throw HelperFailure::badInput();
    alarm.absoluteDate = eventTime(*moment);
  } else {
    alarm.relativeOffset = fields.number("relative", std::nullopt);
  }
  // An "email", "sound" or "location" of another JSON type is skipped rather than refused.
  if (const Json* email = fields.find("email"); email && email->is_string()) alarm.emailAddress = *email;
  if (const Json* sound = fields.find("sound"); sound && sound->is_string()) alarm.soundName = *sound;
  if (const Json* place = fields.find("location"); place && place->is_object()) {
    Dictionary location(*place);
    platform::StructuredLocation structured{location.string("title", std::nullopt, 10'000),
                                            location.number("radius", std::nullopt), std::nullopt,
                                            std::nullopt};
    if (location.find("latitude") != nullptr && location.find("longitude") != nullptr) {
      structured.latitude = location.number("latitude", std::nullopt);
      structured.longitude = location.number("longitude", std::nullopt);
    }
    alarm.structuredLocation = structured;
  }
  if (const Json* proximity = fields.find("proximity")) {
    auto value = finiteNumber(*proximity);
    // A value outside the whole numbers 0 to 2, such as 1.5 or 3, leaves the default proximity in
    // place.
    if (value && isIntegral(*value) && *value >= 0 && *value <= 2)
      alarm.proximity = static_cast<int64_t>(*value);
  }
  return alarm;
}

std::vector<std::string> guestAddresses(const platform::Event& event, bool lowered) {
  std::vector<std::string> out;
  for (const auto& url : event.participants) {
    std::string address = withoutMailto(url);
    out.push_back(lowered ? lowercased(address) : address);
  }
  return out;
}

// The checks run in order: deletion, no guests named, an unchanged list on restore, then the
// general refusal.
void checkAttendees(const std::optional<std::vector<std::string>>& requested,
                    const std::vector<std::string>& existing, bool deleting, bool restoring) {
  // This comes before the look at the request, since a delete is refused for the guests the event
  // already has, whether or not the request names any.
  if (deleting && !existing.empty()) {
    throw HelperFailure("not_supported", "This helper cannot delete an event with guests.");
  }
  if (!requested) return;
  if (restoring) {
    // Sets of lower-cased addresses make order, repeats and letter case irrelevant, so a restore
    // that names the event's present guests passes.
    std::set<std::string> asked, has;
    for (const auto& guest : *requested) asked.insert(lowercased(guest));
    for (const auto& guest : existing) has.insert(lowercased(guest));
    if (asked == has) return;
  }
  // Only an empty request on an event without guests gets through. An empty list on an event that
  // has guests is refused too, because it would remove them.
  if (!requested->empty() || !existing.empty()) throw HelperFailure("not_supported", kInviteByEmail);
}

}  // namespace vantle
