/*
 * Reads and writes calendars and events in one SQLite database, turning rows into structs and
 * back; guests and alarms travel as JSON text inside a single column. Reads fetch the connection
 * through db() for each statement, while save() and remove() hold one writable connection until
 * their transaction commits. A stored event is matched by its row number together with its
 * identifier, and a row of 0 tells save() to insert it first.
 */
#include "platform/calendar_store.h"

#include <sqlite3.h>

#include <cmath>
#include <filesystem>

#include "base/json.h"
#include "platform/locale_rules.h"
#include "platform/uuid.h"

namespace vantle::platform {
namespace {

// Each statement is conditional, so it can run on a database that already has its tables. SQLite's
// UNIQUE admits several NULLs, so events without an identifier can coexist.
constexpr std::string_view kSchema = R"sql(
CREATE TABLE IF NOT EXISTS sources (
  id TEXT NOT NULL UNIQUE,
  title TEXT NOT NULL DEFAULT ''
);
CREATE TABLE IF NOT EXISTS calendars (
  id TEXT NOT NULL UNIQUE,
  title TEXT NOT NULL DEFAULT '',
  source TEXT,
  writable INTEGER NOT NULL DEFAULT 1,
  is_default INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS events (
  id TEXT UNIQUE,
  calendar TEXT,
  title TEXT,
  start_us INTEGER,
  end_us INTEGER,
  all_day INTEGER NOT NULL DEFAULT 0,
  location TEXT,
  notes TEXT,
  time_zone TEXT,
  attendees TEXT NOT NULL DEFAULT '[]',
  alarms TEXT NOT NULL DEFAULT '[]',
  other TEXT NOT NULL DEFAULT '{}'
);
CREATE INDEX IF NOT EXISTS events_by_start ON events (start_us);
)sql";

constexpr int kBusyMs = 5000;
constexpr std::string_view kCalendarColumns =
    "SELECT c.id, c.title, s.id, s.title, c.writable FROM calendars c LEFT JOIN sources s ON s.id = "
    "c.source ";
// readEvent() picks these columns by position, so a change of order here must be made there too.
constexpr std::string_view kEventColumns =
    "SELECT rowid, id, calendar, title, start_us, end_us, all_day, location, notes, time_zone, attendees, "
    "alarms "
    "FROM events ";

Calendar readCalendar(Statement& row) {
  Calendar calendar{row.text(0), row.text(1), std::nullopt, row.integer(4) != 0};
  // Column 2 is the joined s.id, not c.source: the left join keeps a calendar whose source row is
  // missing, and it then gets no source.
  if (!row.isNull(2)) calendar.source = CalendarSource{row.text(2), row.text(3)};
  return calendar;
}

std::optional<std::string> optionalText(Statement& row, int column) {
  if (row.isNull(column)) return std::nullopt;
  return row.text(column);
}

std::optional<EventTime> optionalTime(Statement& row, int column) {
  if (row.isNull(column)) return std::nullopt;
  return EventTime(std::chrono::microseconds(row.integer(column)));
}

std::optional<double> number(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return std::nullopt;
  double value = it->get<double>();
  return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

std::optional<std::string> text(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Guests as the store keeps them: a JSON array of address URLs, or of objects with a "url".
std::vector<std::string> parseParticipants(const std::string& stored) {
  std::vector<std::string> out;
  auto doc = parseJson(stored);
  if (!doc || !doc->is_array()) return out;
  for (const auto& entry : *doc) {
    if (entry.is_string()) out.push_back(entry.get<std::string>());
    // An object without a text "url" still counts as a guest, with an empty address; entries that
    // are neither text nor object are dropped.
    if (entry.is_object()) out.push_back(text(entry, "url").value_or(""));
  }
  return out;
}

// Alarms as the store keeps them: a JSON array of {"relative", "absolute_us", "proximity",
// "email", "sound", "location": {"title", "radius", "latitude", "longitude"}}.
std::vector<Alarm> parseAlarms(const std::string& stored) {
  std::vector<Alarm> out;
  auto doc = parseJson(stored);
  // Unreadable text costs the event its alarms, not the whole read.
  if (!doc || !doc->is_array()) return out;
  for (const auto& entry : *doc) {
    if (!entry.is_object()) continue;
    Alarm alarm;
    alarm.relativeOffset = number(entry, "relative").value_or(0);
    // Converting a double outside the int64_t range is undefined, so values near its limit of
    // about 9.22e18 are refused and the alarm gets no absolute date.
    if (auto at = number(entry, "absolute_us"); at && std::fabs(*at) < 9.2e18) {
      alarm.absoluteDate = EventTime(std::chrono::microseconds(static_cast<int64_t>(*at)));
    }
    auto proximity = number(entry, "proximity").value_or(0);
    // Tested before the cast, so only an exact 1 or 2 passes; 3 or 1.5 becomes 0.
    alarm.proximity = proximity == 1 || proximity == 2 ? static_cast<int64_t>(proximity) : 0;
    alarm.emailAddress = text(entry, "email");
    alarm.soundName = text(entry, "sound");
    if (auto it = entry.find("location"); it != entry.end() && it->is_object()) {
      StructuredLocation place{text(*it, "title").value_or(""), number(*it, "radius").value_or(0),
                               std::nullopt, std::nullopt};
      auto latitude = number(*it, "latitude");
      auto longitude = number(*it, "longitude");
      if (latitude && longitude) {
        place.latitude = latitude;
        place.longitude = longitude;
      }
      alarm.structuredLocation = place;
    }
    out.push_back(std::move(alarm));
  }
  return out;
}

// Writes the form parseAlarms() reads. Absent optionals leave their key out, so they are read back
// as absent rather than empty.
std::string writeAlarms(const std::vector<Alarm>& alarms) {
  Json out = Json::array();
  for (const auto& alarm : alarms) {
    Json entry{{"relative", alarm.relativeOffset}, {"proximity", alarm.proximity}};
    if (alarm.absoluteDate) entry["absolute_us"] = alarm.absoluteDate->time_since_epoch().count();
    if (alarm.emailAddress) entry["email"] = *alarm.emailAddress;
    if (alarm.soundName) entry["sound"] = *alarm.soundName;
    if (const auto& place = alarm.structuredLocation) {
      Json location{{"title", place->title}, {"radius", place->radius}};
      if (place->latitude && place->longitude) {
        location["latitude"] = *place->latitude;
        location["longitude"] = *place->longitude;
      }
      entry["location"] = location;
    }
    out.push_back(entry);
  }
  // The replace handler turns invalid UTF-8 into the replacement character; the default handler
  // would throw and fail the save.
  return out.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Event readEvent(Statement& row) {
  Event event;
  event.row = row.integer(0);
  event.eventIdentifier = row.text(1);
  event.calendarIdentifier = row.text(2);
  event.title = optionalText(row, 3);
  event.startDate = optionalTime(row, 4);
  event.endDate = optionalTime(row, 5);
  event.allDay = row.integer(6) != 0;
  event.location = optionalText(row, 7);
  event.notes = optionalText(row, 8);
  event.timeZone = optionalText(row, 9);
  event.participants = parseParticipants(row.text(10));
  event.alarms = parseAlarms(row.text(11));
  return event;
}

// NULL and empty text stay distinct: an absent value clears the column, and optionalText() reads
// it back as absent.
void bindOptional(Statement& statement, int index, const std::optional<std::string>& value) {
  if (value) {
    statement.bind(index, *value);
  } else {
    statement.bindNull(index);
  }
}

void bindOptional(Statement& statement, int index, const std::optional<EventTime>& value) {
  if (value) {
    statement.bind(index, static_cast<int64_t>(value->time_since_epoch().count()));
  } else {
    statement.bindNull(index);
  }
}

class SqliteCalendarStore final : public CalendarStore {
 public:
  explicit SqliteCalendarStore(std::string path) : connection_(std::move(path), kSchema, kBusyMs) {
    // Asks for the connection at once, so a store that cannot be opened fails here rather than at
    // the first query.
    db();
  }

  std::vector<Calendar> calendars() override {
    Statement rows(db(), std::string(kCalendarColumns) + "ORDER BY c.rowid");
    std::vector<Calendar> out;
    while (rows.step()) out.push_back(readCalendar(rows));
    return out;
  }

  std::optional<Calendar> calendar(const std::string& identifier) override {
    Statement row(db(), std::string(kCalendarColumns) + "WHERE c.id = ?");
    row.bind(1, identifier);
    if (!row.step()) return std::nullopt;
    return readCalendar(row);
  }

  std::optional<Calendar> defaultCalendarForNewEvents() override {
    // Should several rows be marked as default, the one with the lowest rowid wins.
    Statement row(db(), std::string(kCalendarColumns) + "WHERE c.is_default != 0 ORDER BY c.rowid LIMIT 1");
    if (!row.step()) return std::nullopt;
    return readCalendar(row);
  }

  // With from = 100 and to = 200, an event from 50 to 100 is left out, while 50 to 150 and the
  // zero-length 100 to 100 pass; one starting at 200 is out. A NULL start matches nothing, and a
  // NULL end passes only if the start lies in the range.
  void events(EventTime from, EventTime to, const std::optional<std::vector<std::string>>& calendars,
              const std::function<bool(const Event&)>& each) override {
    // The start index holds (start_us, rowid): read in its order, no sort, and stop at the caller's end.
    std::string sql = std::string(kEventColumns) + "WHERE start_us < ?1 AND (end_us > ?2 OR start_us >= ?2)";
    if (calendars) {
      // The identifiers travel as one JSON array in a single parameter, so the statement does not
      // depend on their number. An empty list matches no event, whereas an absent one lifts the
      // filter.
      sql += " AND calendar IN (SELECT value FROM json_each(?3))";
    }
    sql += " ORDER BY start_us, rowid";
    Statement rows(db(), sql);
    rows.bind(1, static_cast<int64_t>(to.time_since_epoch().count()));
    rows.bind(2, static_cast<int64_t>(from.time_since_epoch().count()));
    if (calendars) rows.bind(3, Json(*calendars).dump(-1, ' ', false, Json::error_handler_t::replace));
    while (rows.step()) {
      if (!each(readEvent(rows))) break;
    }
  }

  std::optional<Event> event(const std::string& identifier) override {
    Statement row(db(), std::string(kEventColumns) + "WHERE id = ?");
    row.bind(1, identifier);
    if (!row.step()) return std::nullopt;
    return readEvent(row);
  }

  Event newEvent() override {
    Event event;
    event.timeZone = localeRules().machineTimeZone();
    return event;
  }

  void save(Event& event) override {
    // One connection for the whole transaction: each use may open another.
    SqliteDb& store = connection_.writable();
    Transaction write(store, true);
    // Inserts only the identifier and lets the update below fill the rest, so new and existing
    // events share one path. The columns attendees and other start from their defaults.
    if (event.row == 0) {
      std::string identifier = newUuid();
      Statement insert(store, "INSERT INTO events (id) VALUES (?)");
      insert.bind(1, identifier);
      insert.run();
      // SQLite keeps this number per connection, so it is read from the one that ran the insert,
      // before any further insert.
      event.row = sqlite3_last_insert_rowid(store.handle());
      event.eventIdentifier = identifier;
    }
    Statement update(store,
                     "UPDATE events SET calendar = ?, title = ?, start_us = ?, end_us = ?, all_day = ?, "
                     "location = ?, notes = ?, time_zone = ?, alarms = ? WHERE rowid = ? AND id = ?");
    update.bind(1, event.calendarIdentifier);
    bindOptional(update, 2, event.title);
    bindOptional(update, 3, event.startDate);
    bindOptional(update, 4, event.endDate);
    update.bind(5, static_cast<int64_t>(event.allDay ? 1 : 0));
    bindOptional(update, 6, event.location);
    bindOptional(update, 7, event.notes);
    bindOptional(update, 8, event.timeZone);
    update.bind(9, writeAlarms(event.alarms));
    // The row and its identifier: a row of the same number in a store that replaced the one the
    // event was read from is another event.
    update.bind(10, event.row);
    update.bind(11, event.eventIdentifier);
    update.run();
    // SQLite counts matched rows even when their values stay the same, so 0 means that no row has
    // this number and identifier. The throw comes before commit().
    if (sqlite3_changes(store.handle()) == 0) throw StoreError("the event is gone");
    write.commit();
  }

  void remove(const Event& event) override {
    SqliteDb& store = connection_.writable();
    Transaction write(store, true);
    Statement erase(store, "DELETE FROM events WHERE rowid = ? AND id = ?");
    erase.bind(1, event.row);
    erase.bind(2, event.eventIdentifier);
    erase.run();
    // An event already removed elsewhere raises StoreError instead of passing silently.
    if (sqlite3_changes(store.handle()) == 0) throw StoreError("the event is gone");
    write.commit();
  }

  void reset() override { connection_.reset(); }

 private:
  SqliteDb& db() { return connection_.current(); }

  StoreConnection connection_;
};

}  // namespace

std::unique_ptr<CalendarStore> openCalendarStore(Desktop& desktop) {
  // The calendar folder is a sibling of the desktop's: "/a/desktop" gives
  // "/a/calendar/calendar.db". With a trailing slash, parent_path() would return "/a/desktop"
  // itself.
  auto path = std::filesystem::path(desktop.folder()).parent_path() / "calendar" / "calendar.db";
  return std::make_unique<SqliteCalendarStore>(path.string());
}

bool isKnownTimeZone(const std::string& identifier) {
  return localeRules().isKnownTimeZone(identifier);
}

}  // namespace vantle::platform
