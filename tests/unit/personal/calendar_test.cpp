/*
 * Tests how calendar changes are checked, stored and undone. The first tests call the guest rule,
 * the alarm conversion and the timestamp formatting directly, with no store. The two fixtures then
 * drive a live service over a real database in a temporary home, one to pin which refusal comes
 * first and the other to prove that changes can be reversed. The undo tests write odd rows through
 * a connection of their own, let the service delete or update them, feed the returned "before"
 * into a restore and compare the stored columns. Refusals are compared as "code: message" text, so
 * the exact wording is part of what is tested.
 */
#include <gtest/gtest.h>

#include "core/helper_failure.h"
#include "personal/calendar_arguments.h"
#include "personal/calendar_objects.h"
#include "personal/live_calendar_service.h"
#include "platform/sqlite_db.h"
#include "temp_desktop.h"

namespace vantle {
namespace {

using Guests = std::optional<std::vector<std::string>>;

// Turns a refusal into text that can be compared with the expected one. Only HelperFailure is
// caught, so any other exception escapes and fails the test.
std::string outcome(const std::function<void()>& call) {
  try {
    call();
    return "ok";
  } catch (const HelperFailure& failure) {
    return failure.code() + ": " + failure.message();
  }
}

TEST(CalendarAttendees, TheFiveStepsInOrder) {
  const std::string invite =
      "not_supported: On a Mac, add the event without guests and send the invitation by email.";
  const std::string guests = "not_supported: This helper cannot delete an event with guests.";
  struct Case {
    Guests requested;
    std::vector<std::string> existing;
    bool deleting, restoring;
    std::string expected;
  } cases[] = {
      {std::nullopt, {"a@b.co"}, true, false, guests},              // 1: deleting an event with guests
      {Guests(std::vector<std::string>{}), {}, true, false, "ok"},  //    ... without guests goes on
      {std::nullopt, {"a@b.co"}, false, false, "ok"},               // 2: no guests asked for
      {Guests(std::vector<std::string>{"A@B.co"}),
       {"a@b.co"},
       false,
       true,
       "ok"},  // 3: a restore of the same guests, any case
      {Guests(std::vector<std::string>{"a@b.co", "A@b.co"}), {"a@b.co"}, false, true, "ok"},
      {Guests(std::vector<std::string>{"c@d.co"}), {"a@b.co"}, false, true, invite},  // 4: other guests
      {Guests(std::vector<std::string>{"a@b.co"}),
       {"a@b.co"},
       false,
       false,
       invite},  //    a change may not name guests
      {Guests(std::vector<std::string>{}), {"a@b.co"}, false, false, invite},  //    nor clear them
      {Guests(std::vector<std::string>{}), {}, false, false, "ok"},            // 5: both empty
      {Guests(std::vector<std::string>{}), {}, false, true, "ok"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome([&] { checkAttendees(c.requested, c.existing, c.deleting, c.restoring); }), c.expected);
  }
}

TEST(AlarmValue, RestoresWhatTheObjectSays) {
  // The numeric sound is not text and is left out of the result instead of being refused. The
  // other values come back as given.
  auto alarm =
      restoreAlarm(Json{{"relative", -600},
                        {"proximity", 2},
                        {"email", "a@b.co"},
                        {"sound", 5},
                        {"location", {{"title", "Gym"}, {"radius", 10}, {"latitude", 1}, {"longitude", 2}}}});
  EXPECT_EQ(
      alarmObject(alarm),
      (Json{{"relative", -600.0},
            {"proximity", 2},
            {"email", "a@b.co"},
            {"location", {{"title", "Gym"}, {"radius", 10.0}, {"latitude", 1.0}, {"longitude", 2.0}}}}));
  // With an absolute moment present, the relative value is not even checked for type and comes
  // back as 0. The moment is converted to UTC, 08:30 at +01:00 becoming 07:30Z. A latitude without
  // a longitude is dropped, and the rest of the place is kept.
  auto absolute = restoreAlarm(Json{{"relative", "ignored"},
                                    {"absolute", "2025-03-01T08:30:00.250+01:00"},
                                    {"location", {{"title", "x"}, {"radius", 1}, {"latitude", 3}}}});
  EXPECT_EQ(alarmObject(absolute), (Json{{"relative", 0.0},
                                         {"proximity", 0},
                                         {"absolute", "2025-03-01T07:30:00.250Z"},
                                         {"location", {{"title", "x"}, {"radius", 1.0}}}}));
  // Refused in turn: neither a relative nor an absolute time, a date without a time, a boolean
  // offset, a place without a title, and a longitude given as text. A missing longitude is
  // tolerated, as above, but one of the wrong type is not.
  for (const Json& bad :
       {Json{{"proximity", 0}}, Json{{"absolute", "2025-03-01"}}, Json{{"relative", true}},
        Json{{"relative", 1}, {"location", {{"radius", 1}}}},
        Json{{"relative", 1},
             {"location", {{"title", "x"}, {"radius", 1}, {"latitude", 1}, {"longitude", "2"}}}}}) {
    EXPECT_THROW(restoreAlarm(bad), HelperFailure) << bad.dump();
  }
}

TEST(CalendarObjects, TimestampsCoverEveryYear) {
  using std::chrono::microseconds;
  // The last 999 microseconds are cut off, not rounded: .250999 prints as .250. Rounding up in the
  // next line would carry the time into year 10000.
  EXPECT_EQ(eventTimestamp(EventTime(microseconds(1'740'817'800'250'999))), "2025-03-01T08:30:00.250Z");
  EXPECT_EQ(eventTimestamp(EventTime(microseconds(253'402'300'799'999'999))), "9999-12-31T23:59:59.999Z");
  EXPECT_EQ(eventTimestamp(EventTime(microseconds(-62'135'596'800'000'000))), "0001-01-01T00:00:00.000Z");
}

// The check orders, over a real store in a temporary home.
class CalendarChecks : public ::testing::Test {
 protected:
  // Both callbacks read the fixture when they are called, so a test can change the permission
  // after the service has been built.
  CalendarChecks()
      : service([this] { return platform::openCalendarStore(desktop.desktop()); },
                [this] { return permission; }) {}

  test_support::TempDesktop desktop{"calendar-test"};
  PermissionState permission = PermissionState::denied;
  // Declared after the desktop and the permission, so both outlive the service whose callbacks use
  // them.
  LiveCalendarService service;
};

TEST_F(CalendarChecks, GuestsComeBeforeThePermissionAndTheGateBeforeTheStore) {
  Json create{{"title", "t"}, {"start", "2025-03-01T10:00:00Z"}, {"end", "2025-03-01T11:00:00Z"}};
  Json guests = create;
  guests["attendees"] = {"a@b.co"};
  // Permission is still denied here, so getting the guest message proves that guests are checked
  // first.
  EXPECT_EQ(outcome([&] { service.changeNow(readEventChange(guests, "create")); }),
            "not_supported: On a Mac, add the event without guests and send the invitation by email.");
  EXPECT_EQ(outcome([&] { service.changeNow(readEventChange(create, "create")); }),
            "os_permission: This operation needs permission in System Settings.");
  // Only now does the change get as far as the store, which is new and has no calendar to fall
  // back on.
  permission = PermissionState::granted;
  EXPECT_EQ(outcome([&] { service.changeNow(readEventChange(create, "create")); }),
            "not_found: No default calendar is available.");
}

// Events another program stored in shapes the helper's own writes never make. A delete or an
// update either answers a "before" that "calendar.restore" takes back as the row was, or is
// refused and leaves the row as it was.
class CalendarUndo : public ::testing::Test {
 protected:
  CalendarUndo()
      : service([this] { return platform::openCalendarStore(desktop.desktop()); },
                [] { return PermissionState::granted; }) {
    // Must run before db() is first used: the inserts below need the real tables, not the
    // one-column table that db() names.
    platform::openCalendarStore(desktop.desktop());  // makes the store
    // The calendar with a 201-character id really exists, so refusing an event in it cannot be put
    // down to a failed lookup. The one with an empty id would likewise match a NULL calendar
    // misread as empty text.
    db().exec(
        "INSERT INTO calendars (id, title, is_default) VALUES ('work', 'Work', 1), ('', 'Unnamed', 0), ('" +
        std::string(201, 'c') + "', 'Long', 0);");
  }

  platform::SqliteDb db() {
    // Opens the service's own database file a second time, so rows can be written and read without
    // passing through its checks.
    return platform::SqliteDb(desktop.root() + "/calendar/calendar.db", "CREATE TABLE events (id TEXT);",
                              5000);
  }

  // One event, 'odd': a plain one with `changes` (SQL assignments) made to it.
  void seed(const std::string& changes) {
    // Clears the table first, so each case starts from this one event whatever the previous change
    // or restore left behind. The event lasts 15 minutes, from 2025-03-03T09:00Z. The changes are
    // pasted into the SQL as they are, so text values must arrive already quoted.
    auto store = db();
    store.exec(
        "DELETE FROM events; INSERT INTO events (id, calendar, title, start_us, end_us, location, notes, "
        "time_zone, alarms) VALUES ('odd', 'work', 'Standup', 1740992400000000, 1740993300000000, 'Room 1', "
        "'daily', 'Europe/Paris', '[{\"relative\": -900, \"proximity\": 1}]');");
    if (!changes.empty()) store.exec("UPDATE events SET " + changes + " WHERE id = 'odd';");
  }

  // Every column of the event with that id as stored (the alarms parsed); null when there is none.
  Json row(const std::string& id) {
    const std::vector<std::string> columns = {"id",        "calendar",  "title",    "start_us",
                                              "end_us",    "all_day",   "location", "notes",
                                              "time_zone", "attendees", "alarms",   "other"};
    std::string sql = "SELECT ";
    // Comparing addresses finds the last column, which takes no comma after it. The select order
    // is also the index order used when reading below.
    for (const auto& column : columns) sql += column + (&column == &columns.back() ? "" : ", ");
    auto store = db();
    platform::Statement read(store, sql + " FROM events WHERE id = ?");
    // Parameters are numbered from 1, while the columns read below are numbered from 0.
    read.bind(1, id);
    if (!read.step()) return Json();
    Json out;
    for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
      const std::string& name = columns[i];
      if (read.isNull(i)) {
        out[name] = nullptr;
      } else if (name == "start_us" || name == "end_us" || name == "all_day") {
        out[name] = read.integer(i);
      } else {
        // Parsing makes the comparison independent of spacing and key order in the stored text.
        // Alarms that do not parse read as null.
        out[name] = name == "alarms" ? parseJson(read.text(i)).value_or(Json()) : Json(read.text(i));
      }
    }
    return out;
  }

  // Runs the change, then "calendar.restore" with its "before" as a caller gets it: "back" when
  // the row is as it was, else how the change was refused.
  std::string changeThenRestore(const std::string& action) {
    // Taken before the change, as the reference for both outcomes: a refusal must leave exactly
    // this row, and a restore must bring it back.
    const Json stored = row("odd");
    Json args{{"event_id", "odd"}};
    if (action == "update") {
      // The title and both times differ from the seeded ones, the start moving one day on, so a
      // restore that did nothing would show up as a difference.
      args.update({{"title", "Moved"}, {"start", "2025-03-04T09:00:00Z"}, {"end", "2025-03-04T10:00:00Z"}});
    }
    Json answer;
    try {
      answer = service.changeNow(readEventChange(args, action));
    } catch (const HelperFailure& failure) {
      // A failed expectation does not end the function, so the refusal is still returned and
      // compared with the expected text.
      EXPECT_EQ(row("odd"), stored) << "a refused " << action << " changed the row";
      return failure.code() + ": " + failure.message();
    }
    // Goes through the serialized bytes and back, so the restore works from parsed JSON and not
    // from the service's own object. Bytes that do not parse become null and are left to the shape
    // check.
    const Json before = parseJson(rawJsonBytes(answer.at("before"))).value_or(Json());
    Json restored;
    try {
      // The shape check runs before the restore, and a refusal by either is reported the same way.
      eventBeforeShape().check(before);
      restored = service.restoreNow(readEventRestore(Json{{"id", answer.at("id")}, {"before", before}}));
    } catch (const HelperFailure& failure) {
      return "the restore refused its before: " + failure.code();
    }
    // Looked up by the id the restore answered with, since that may no longer be 'odd'.
    Json back = row(restored.at("id"));
    Json expected = stored;
    back.erase("id");  // a deleted event comes back with a new identifier
    expected.erase("id");
    // Cut to 300 characters because a row may hold notes of 262,144.
    return back == expected ? "back" : "came back otherwise: " + back.dump().substr(0, 300);
  }

  test_support::TempDesktop desktop{"calendar-undo"};
  LiveCalendarService service;
};

TEST_F(CalendarUndo, AChangeIsUndoneToTheSameRowOrRefusedWithTheRowKept) {
  const std::string kept =
      "not_supported: This event holds values this helper could not put back, so it was left unchanged.";
  const std::string back = "back";
  // These helpers return complete SQL literals with their quotes, ready to follow "column = " in
  // an assignment.
  auto text = [](size_t n) { return "'" + std::string(n, 'x') + "'"; };
  auto alarms = [](size_t n, const Json& alarm) {
    return "'" + Json(std::vector<Json>(n, alarm)).dump() + "'";
  };
  const Json plain{{"relative", -900}, {"proximity", 1}};
  // Lays the given keys over the plain alarm, so whatever a case does not name stays valid. The
  // relative offset of -900 stays too, which is why the accepted alarm at a fixed moment sets it
  // to 0 explicitly.
  auto alarm = [&](const Json& more) {
    Json out = plain;
    out.update(more);
    return alarms(1, out);
  };
  const Json place{{"title", "Gym"}, {"radius", 10}, {"latitude", 1.5}, {"longitude", 2.5}};
  // Replaces single values in an otherwise valid place, so a radius of -1 is the only thing wrong
  // with that alarm.
  auto placed = [&](const Json& more) {
    Json out = place;
    out.update(more);
    return alarm({{"location", out}});
  };
  // One microsecond past the last moment of year 9999, which is 253'402'300'799'999'999.
  const int64_t year10000 = 253'402'300'800'000'000;  // 10000-01-01
  // Still fits in 64-bit microseconds, but a year held in 16 bits would wrap: 70000 - 65536 =
  // 4464, which looks like an ordinary four-digit year.
  const int64_t year70000 = 2'146'829'529'600'000'000;
  // Several limits are tried from both sides: a title of 65,536 characters comes back and one of
  // 65,537 is refused, and likewise 1,000 and 1,001 alarms. Only the last row expects different
  // answers, because the guest rule stops the delete before its values are considered, while the
  // update names no guests and is refused for what the row holds.
  struct Case {
    std::string name, changes, deleted, updated;
  } cases[] = {
      {"as stored", "", back, back},
      {"floating, all day", "time_zone = NULL, all_day = 1", back, back},
      {"texts at the restore's bounds",
       "title = " + text(65'536) + ", location = " + text(65'536) + ", notes = " + text(262'144), back, back},
      {"1,000 alarms", "alarms = " + alarms(1'000, plain), back, back},
      {"an alarm at a moment, with a place",
       "alarms = " + alarm({{"relative", 0},
                            {"absolute_us", 1740992000000000},
                            {"email", "a@b.co"},
                            {"location", place}}),
       back, back},
      {"no start or end", "start_us = NULL, end_us = NULL", kept, kept},
      {"no start", "start_us = NULL", kept, kept},
      {"no end", "end_us = NULL", kept, kept},
      {"no length", "end_us = start_us", kept, kept},
      {"an end before the start", "end_us = start_us - 1", kept, kept},
      {"a start before year 1", "start_us = -62135596800000001", kept, kept},
      {"an end in year 10000", "end_us = " + std::to_string(year10000), kept, kept},
      {"an end in year 70000", "end_us = " + std::to_string(year70000), kept, kept},
      {"an unknown time zone", "time_zone = 'Mars/Olympus'", kept, kept},
      {"a time zone too long", "time_zone = " + text(201), kept, kept},
      {"no calendar", "calendar = NULL", kept, kept},
      {"a calendar id too long", "calendar = '" + std::string(201, 'c') + "'", kept, kept},
      {"a title too long", "title = " + text(65'537), kept, kept},
      {"a location too long", "location = " + text(65'537), kept, kept},
      {"notes too long", "notes = " + text(262'145), kept, kept},
      {"1,001 alarms", "alarms = " + alarms(1'001, plain), kept, kept},
      {"an alarm too far from the start", "alarms = " + alarm({{"relative", 1e12 + 1}}), kept, kept},
      {"an alarm at a moment and an offset", "alarms = " + alarm({{"absolute_us", 1740992000000000}}), kept,
       kept},
      {"an alarm in year 10000", "alarms = " + alarm({{"absolute_us", year10000}}), kept, kept},
      {"an alarm in year 70000", "alarms = " + alarm({{"absolute_us", year70000}}), kept, kept},
      {"an alarm's e-mail too long", "alarms = " + alarm({{"email", std::string(4'097, 'e')}}), kept, kept},
      {"an alarm's sound too long", "alarms = " + alarm({{"sound", std::string(4'097, 's')}}), kept, kept},
      {"an alarm's place too long", "alarms = " + placed({{"title", std::string(4'097, 'p')}}), kept, kept},
      {"an alarm's radius below 0", "alarms = " + placed({{"radius", -1}}), kept, kept},
      {"an alarm's latitude past 90", "alarms = " + placed({{"latitude", 90.5}}), kept, kept},
      {"an alarm's longitude past 180", "alarms = " + placed({{"longitude", -181}}), kept, kept},
      {"1,001 guests", "attendees = '" + Json(std::vector<std::string>(1'001, "mailto:a@b.co")).dump() + "'",
       "not_supported: This helper cannot delete an event with guests.", kept},
  };
  for (const auto& c : cases) {
    for (const auto& [action, expected] : {std::pair{"delete", c.deleted}, std::pair{"update", c.updated}}) {
      // Seeded again for each action, since an accepted delete and restore leaves the event under
      // a new id.
      seed(c.changes);
      EXPECT_EQ(changeThenRestore(action), expected) << c.name << ", " << action;
    }
  }
}

}  // namespace
}  // namespace vantle
