/*
 * Turns the JSON arguments of calendar requests into plain structs and tells whether an event's
 * object could be put back from its own text. The readers use bare get() and at() calls, so a
 * request must have passed its shape before it reaches them. A change and a "before" object go
 * through the same field reader, and each then adds its alarms in its own form. restorable() runs
 * the shape check and that same "before" reader itself, then compares what came out with the
 * event, so it judges by the path a restore's arguments take.
 */
#include "personal/calendar_arguments.h"

#include "core/dates.h"
#include "core/helper_failure.h"
#include "core/shapes.h"
#include "personal/calendar_objects.h"

namespace vantle {
namespace {

// An absent key and an explicit null both come back as no value, which is how a null "_timeZone"
// is accepted.
std::optional<std::string> optionalText(const Json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return std::nullopt;
  return it->get<std::string>();
}

// Unlike optionalText, this does not take null for absent: get<std::string>() throws on it. A text
// the date reader refuses becomes "bad_input".
std::optional<platform::EventTime> optionalTime(const Json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end()) return std::nullopt;
  auto moment = parseDateArgument(it->get<std::string>());
  if (!moment) throw HelperFailure::badInput();
  return eventTime(*moment);
}

std::optional<std::vector<std::string>> optionalTexts(const Json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end()) return std::nullopt;
  return it->get<std::vector<std::string>>();
}

// The fields both a change and a "before" object name alike; `allDay` is their one spelling
// that differs.
EventFields commonFields(const Json& args, const char* allDay) {
  // Alarms are not read here because the two forms differ: a change gives minutes, a "before"
  // object gives whole alarm objects.
  EventFields fields;
  fields.calendar = optionalText(args, "calendar");
  fields.title = optionalText(args, "title");
  fields.start = optionalTime(args, "start");
  fields.end = optionalTime(args, "end");
  if (auto it = args.find(allDay); it != args.end()) fields.allDay = it->get<bool>();
  fields.location = optionalText(args, "location");
  fields.notes = optionalText(args, "notes");
  fields.attendees = optionalTexts(args, "attendees");
  return fields;
}

// The required keys are the two that alarmObject writes for every alarm; the others appear only
// when the alarm has them.
Field alarmShape() {
  using namespace shapes;
  Field location = map(
      {
          {"title", text(0, 4'096)},
          {"radius", number(0, 1'000'000'000)},
          {"latitude", number(-90, 90)},
          {"longitude", number(-180, 180)},
      },
      {"title", "radius"});
  return map(
      {
          {"relative", number(-1'000'000'000'000, 1'000'000'000'000)},
          {"absolute", Field::date()},
          {"proximity", integer(0, 2)},
          {"email", text(0, 4'096)},
          {"sound", text(0, 4'096)},
          {"location", location},
      },
      {"relative", "proximity"});
}

// Whether the object's text of a stored moment reads back as that moment: the text cuts it to the
// millisecond, and a year the text cannot write would read as another moment or not at all.
bool readsBack(const std::optional<platform::EventTime>& read,
               const std::optional<platform::EventTime>& stored) {
  // With either side missing, they agree only when both are missing.
  if (!read || !stored) return read == stored;
  // Only the stored side is cut: a stored 12:00:00.123456 agrees with a read 12:00:00.123, while a
  // read time off by a whole millisecond does not.
  return *read == std::chrono::floor<std::chrono::milliseconds>(*stored);
}

}  // namespace

const Field& eventBeforeShape() {
  using namespace shapes;
  // Built on the first call and shared afterwards, so callers may keep the reference.
  static const Field shape = map(
      {
          {"id", text(1, 300)},
          {"calendar", text(1, 200)},
          {"title", text(0, 65'536)},
          {"start", Field::date()},
          {"end", Field::date()},
          {"allDay", Field::boolean()},
          {"location", text(0, 65'536)},
          {"notes", text(0, 262'144)},
          {"attendees", arrayOf(text(0, 4'096), 0, 1'000)},
          {"_alarms", arrayOf(alarmShape(), 0, 1'000)},
          {"_timeZone", Field::nullable(text(0, 200))},
      },
      {"id", "calendar", "title", "start", "end", "allDay", "location", "notes", "attendees"});
  return shape;
}

EventsQuery readEventsQuery(const Json& args) {
  EventsQuery query;
  // Both dereferences need the key to be present; an absent one gives an empty optional here, not
  // an error.
  query.from = *optionalTime(args, "from");
  query.to = *optionalTime(args, "to");
  query.limit = args.value("limit", int64_t{100});
  query.calendarIds = optionalTexts(args, "calendarIds");
  query.query = args.value("query", "");
  return query;
}

EventChange readEventChange(const Json& args, std::string action) {
  EventChange change{std::move(action), optionalText(args, "event_id"), commonFields(args, "all_day")};
  // An empty list still sets the field, which is different from leaving the alarms as they are.
  if (auto minutes = args.find("alarms_minutes"); minutes != args.end()) {
    std::vector<platform::Alarm> alarms;
    for (const auto& entry : *minutes) {
      platform::Alarm alarm;
      // Minutes before the start become a negative offset in seconds: 15 gives -900.
      alarm.relativeOffset = -60.0 * entry.get<double>();
      alarms.push_back(alarm);
    }
    change.fields.alarms = std::move(alarms);
  }
  return change;
}

EventRestore readEventRestore(const Json& args) {
  EventRestore restore{args.at("id").get<std::string>(), std::nullopt};
  // at() throws when the key is absent, so a forgotten "before" is not mistaken for a null one,
  // which asks for deletion.
  const Json& before = args.at("before");
  if (!before.is_null()) restore.before = readEventBefore(before);
  return restore;
}

EventBefore readEventBefore(const Json& before) {
  EventBefore back{commonFields(before, "allDay"), optionalText(before, "_timeZone")};
  if (auto alarms = before.find("_alarms"); alarms != before.end()) {
    // Set before the loop so that an empty "_alarms" means no alarms, while an absent one leaves
    // the field unset.
    back.fields.alarms.emplace();
    for (const auto& alarm : *alarms) back.fields.alarms->push_back(restoreAlarm(alarm));
  }
  return back;
}

bool restorable(const platform::Event& event, const Json& before) {
  EventBefore back;
  try {
    // The check comes first because the reader relies on the shape. A HelperFailure from either
    // step means the object cannot be restored; other exceptions pass through.
    eventBeforeShape().check(before);
    back = readEventBefore(before);
  } catch (const HelperFailure&) {
    return false;
  }
  const EventFields& fields = back.fields;
  // The restore writes the moments back only when the start is before the end.
  if (!fields.start || !fields.end || !(*fields.start < *fields.end)) return false;
  if (!readsBack(fields.start, event.startDate) || !readsBack(fields.end, event.endDate)) return false;
  // Each alarm must read back as the object shows it: an alarm at a moment, for one, loses its
  // offset from the start.
  if (!fields.alarms || fields.alarms->size() != event.alarms.size()) return false;
  // The sizes are equal by now, so one index pairs each alarm read with its stored one and with
  // its entry in the object.
  for (size_t i = 0; i < event.alarms.size(); ++i) {
    const platform::Alarm& alarm = (*fields.alarms)[i];
    if (alarmObject(alarm) != before.at("_alarms").at(i) ||
        !readsBack(alarm.absoluteDate, event.alarms[i].absoluteDate)) {
      return false;
    }
  }
  return true;
}

}  // namespace vantle
