"""The calendar on a seeded store: listing, the event window, and changes with their undo."""
import json
import os
import sys
import unittest
from unittest import mock

sys.path.insert(0, os.path.dirname(__file__))
from common import Helper, PrivateHome  # noqa: E402
from stores import (CALENDAR, CALENDAR_SCHEMA, answer_while_pinging, event_rows, grant,  # noqa: E402
                    seed_calendar, unusable_store)

SOURCES = [{"id": "src-1", "title": "iCloud"}]
CALENDARS = [
    {"id": "work", "title": "Wörk", "source": "src-1", "is_default": 1},
    {"id": "home", "title": "Home", "source": "src-1"},
    {"id": "ro", "title": "Holidays", "writable": 0},
    {"id": "dup1", "title": "Twin"}, {"id": "dup2", "title": "twin"},
]
ALARM = {"relative": -900, "proximity": 1, "email": "a@b.co",
         "location": {"title": "Office", "radius": 50, "latitude": 1.5, "longitude": 2.5}}
EVENTS = [
    {"id": "e1", "calendar": "work", "title": "Standup", "start": "2025-03-03T09:00:00Z", "end": "2025-03-03T09:15:00Z",
     "location": "Room 1", "notes": "daily", "time_zone": "Europe/Paris", "alarms": [ALARM]},
    {"id": "e2", "calendar": "home", "title": "Dinner with", "start": "2025-03-02T18:00:00Z",
     "end": "2025-03-02T20:00:00Z", "location": "Ann's place", "attendees": ["mailto:Ann@Example.com"]},
    {"id": "e3", "calendar": "home", "title": "Same start", "start": "2025-03-03T09:00:00Z",
     "end": "2025-03-03T10:00:00Z"},
    {"id": "e4", "calendar": "ro", "start": "2025-03-04T00:00:00Z", "end": "2025-03-05T00:00:00Z", "all_day": 1},
]
WINDOW = {"from": "2025-03-01T00:00:00Z", "to": "2025-03-10T00:00:00Z"}


def standup():
    return {"id": "e1", "calendar": "work", "title": "Standup", "start": "2025-03-03T09:00:00.000Z",
            "end": "2025-03-03T09:15:00.000Z", "allDay": False, "location": "Room 1", "notes": "daily",
            "attendees": [], "_alarms": [ALARM], "_timeZone": "Europe/Paris"}


class Calendar(unittest.TestCase):
    def setUp(self):
        self.home = PrivateHome()
        grant(self.home)
        seed_calendar(self.home, SOURCES, CALENDARS, EVENTS)
        self.helper = Helper(self.home)
        self.count = 0

    def tearDown(self):
        self.helper.stop()
        self.home.close()

    def call(self, op, args=None):
        self.count += 1
        line = self.helper.answer("r%d" % self.count, op, args, 15.0)
        return line.get("result", line.get("error"))

    def code(self, op, args):
        return self.call(op, args).get("code")

    def ids(self, args):
        return [e["id"] for e in self.call("calendar.events", args)["events"]]

    def test_list(self):
        self.assertEqual(self.call("calendar.list")["calendars"][:3], [
            {"id": "work", "title": "Wörk", "account": "iCloud", "source": "src-1", "writable": True},
            {"id": "home", "title": "Home", "account": "iCloud", "source": "src-1", "writable": True},
            {"id": "ro", "title": "Holidays", "account": "", "source": "", "writable": False}])

    def test_events_window_filters_and_order(self):
        self.assertEqual(self.ids(WINDOW), ["e2", "e1", "e3", "e4"])
        self.assertEqual(self.call("calendar.events", WINDOW)["events"][1], standup())
        e2 = self.call("calendar.events", dict(WINDOW, query="place"))["events"][0]
        self.assertEqual((e2["attendees"], e2["_alarms"], e2["_timeZone"], e2["notes"]),
                         (["Ann@Example.com"], [], None, ""))
        cases = [
            (dict(WINDOW, limit=2), ["e2", "e1"]),
            (dict(WINDOW, query="WITH ANN"), ["e2"]),            # title and location joined by a space
            (dict(WINDOW, calendarIds=[]), []),
            (dict(WINDOW, calendarIds=["HOME"]), ["e2", "e3"]),  # by title, case folded
            (dict(WINDOW, calendarIds=["work"]), ["e1"]),
            (dict(WINDOW, calendarIds=["Work"]), ["e1"]),        # accents folded
            ({"from": "2025-03-03T09:10:00.500Z", "to": "2025-03-03T09:20:00Z"}, ["e1", "e3"]),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                self.assertEqual(self.ids(args), expected)
        refusals = [
            ({"from": "2025-03-01T00:00:00Z", "to": "2025-06-01T00:00:00Z"}, "not_found", ["nowhere"]),
            ({"from": "2025-03-01T00:00:00Z", "to": "2025-06-01T00:00:00Z"}, "bad_input", ["twin"]),
        ]
        for window, code, ids in refusals:
            self.assertEqual(self.call("calendar.events", dict(window, calendarIds=ids)),
                             {"code": code, "message": "Choose one calendar by its id."})
        exact = {"from": "2025-03-01T00:00:00Z", "to": "2025-06-01T00:00:00Z"}  # 92 days
        self.assertIn("events", self.call("calendar.events", exact))
        self.assertEqual(self.code("calendar.events", {"from": exact["from"], "to": "2025-06-01T00:00:01Z"}), "bad_input")
        self.assertEqual(self.code("calendar.events", {"from": exact["from"], "to": exact["from"]}), "bad_input")

    def test_create_update_delete_and_their_refusals(self):
        invite = {"code": "not_supported",
                  "message": "On a Mac, add the event without guests and send the invitation by email."}
        grant(self.home, calendar=2)
        self.assertEqual(self.call("calendar.create", {"title": "t", "start": "2025-03-01T10:00:00Z",
                                                       "end": "2025-03-01T11:00:00Z", "attendees": ["x@y.z"]}), invite)
        self.assertEqual(self.code("calendar.list", {}), "os_permission")
        grant(self.home)
        created = self.call("calendar.create", {"title": "Lunch", "start": "2025-03-01T12:00:00Z",
                                                "end": "2025-03-01T13:00:00Z", "alarms_minutes": [0, 40320],
                                                "attendees": []})
        self.assertIsNone(created["before"])
        row = event_rows(self.home)[created["id"]]
        self.assertEqual((row["calendar"], row["title"]), ("work", "Lunch"))
        refusals = [
            ("calendar.update", {"event_id": "e2", "attendees": []}, invite["message"]),
            ("calendar.delete", {"event_id": "e2"}, "This helper cannot delete an event with guests."),
            ("calendar.delete", {"event_id": "e4"}, "That calendar cannot be changed."),
            ("calendar.update", {"event_id": "e4", "calendar": "work"}, "That calendar cannot be changed."),
            ("calendar.update", {"event_id": "e1", "calendar": "ro"}, "That calendar cannot be changed."),
            ("calendar.update", {"event_id": "nope"}, "That calendar event could not be found."),
            ("calendar.update", {"event_id": "e1", "alarms_minutes": [40321]}, "The Mac helper request is invalid."),
            ("calendar.update", {"event_id": "e1", "end": "2025-03-03T08:00:00Z"}, "The Mac helper request is invalid."),
            ("calendar.create", {"title": "t", "start": "2025-03-01T10:00:00Z", "end": "2025-03-01T10:00:00Z"},
             "The Mac helper request is invalid."),
        ]
        for op, args, message in refusals:
            with self.subTest(op=op, args=args):
                self.assertEqual(self.call(op, args)["message"], message)
        updated = self.call("calendar.update", {"event_id": "e2", "title": "Dinner", "all_day": True})
        self.assertEqual(updated["before"]["title"], "Dinner with")
        row = event_rows(self.home)["e2"]
        self.assertEqual((row["title"], row["all_day"], row["attendees"]), ("Dinner", 1, '["mailto:Ann@Example.com"]'))
        deleted = self.call("calendar.delete", {"event_id": "e3"})
        self.assertEqual((deleted["id"], deleted["before"]["title"]), ("e3", "Same start"))
        self.assertNotIn("e3", event_rows(self.home))

    def test_restore(self):
        changed = self.call("calendar.update", {"event_id": "e1", "title": "Moved", "calendar": "home",
                                                "start": "2025-03-04T09:00:00Z", "end": "2025-03-04T10:00:00Z",
                                                "alarms_minutes": []})
        self.assertEqual(changed["before"], standup())
        self.assertEqual(self.call("calendar.restore", {"id": "e1", "before": changed["before"]}), {"id": "e1"})
        self.assertEqual(self.call("calendar.events", WINDOW)["events"][1], standup())

        long_title = dict(standup(), title="x" * 600, _timeZone="Not/AZone")  # within the restore's own bounds
        self.assertEqual(self.call("calendar.restore", {"id": "e1", "before": long_title}), {"id": "e1"})
        row = event_rows(self.home)["e1"]
        self.assertEqual((len(row["title"]), row["time_zone"]), (600, None))

        deleted = self.call("calendar.delete", {"event_id": "e3"})
        again = self.call("calendar.restore", {"id": "e3", "before": deleted["before"]})
        self.assertNotEqual(again["id"], "e3")
        self.assertEqual(event_rows(self.home)[again["id"]]["title"], "Same start")
        self.assertEqual(self.call("calendar.restore", {"id": "gone", "before": None}), {"id": "gone"})
        self.assertEqual(self.call("calendar.restore", {"id": again["id"], "before": None}), {"id": again["id"]})

        guests = self.call("calendar.events", dict(WINDOW, query="dinner"))["events"][0]
        self.assertEqual(self.call("calendar.restore", {"id": "e2", "before": dict(guests, attendees=["ann@EXAMPLE.com"])}),
                         {"id": "e2"})
        self.assertEqual(self.code("calendar.restore", {"id": "e2", "before": dict(guests, attendees=[])}),
                         "not_supported")
        absolute = dict(standup(), _alarms=[{"relative": 5, "absolute": "2025-03-03T08:00:00Z", "proximity": 0,
                                             "location": {"title": "x", "radius": 1, "latitude": 3}}])
        self.call("calendar.restore", {"id": "e1", "before": absolute})
        self.assertEqual(self.call("calendar.events", WINDOW)["events"][1]["_alarms"],
                         [{"relative": 0, "proximity": 0, "absolute": "2025-03-03T08:00:00.000Z",
                           "location": {"title": "x", "radius": 1}}])

    def test_an_event_that_could_not_be_put_back_is_kept(self):
        # Another program's events without times, or of no length: "calendar.restore" would not
        # take their "before" back, so deleting or moving them is refused and the rows stay.
        seed_calendar(self.home, events=[
            {"id": "bare", "calendar": "work", "title": "No times"},
            {"id": "flat", "calendar": "work", "title": "No length", "start": "2025-03-03T09:00:00Z",
             "end": "2025-03-03T09:00:00Z"}])
        rows = event_rows(self.home)
        refused = {"code": "not_supported",
                   "message": "This event holds values this helper could not put back, so it was left unchanged."}
        moved = {"start": "2025-03-04T09:00:00Z", "end": "2025-03-04T10:00:00Z"}
        for event_id in ("bare", "flat"):
            for op, args in (("calendar.delete", {}), ("calendar.update", moved)):
                with self.subTest(event_id=event_id, op=op):
                    self.assertEqual(self.call(op, dict(args, event_id=event_id)), refused)
        self.assertEqual(event_rows(self.home), rows)

    def test_times_a_change_sets_are_ones_its_undo_takes_back(self):
        # The "before" writes times to the millisecond in years 1 to 9999 (UTC). Times that would
        # not come back from it are refused by create, update and restore alike; times at the
        # edges of what it writes are created, deleted and put back.
        refused = [
            ("2025-03-03T10:00:00.0001Z", "2025-03-03T10:00:00.0009Z"),  # in one millisecond
            ("0001-01-01T00:30:00+01:00", "0001-01-01T02:00:00+01:00"),  # starts in year 0
            ("9999-12-31T20:30:00-01:00", "9999-12-31T23:30:00-01:00"),  # ends in year 10000
            ("0001-01-01T00:59:59.999999+01:00", "0001-01-01T02:00:00+01:00"),  # at the end of year 0
            ("9999-12-31T20:30:00-01:00", "9999-12-31T23:00:00-01:00"),  # at the start of year 10000
        ]
        taken_back = [
            ("2025-03-03T10:00:00.0009Z", "2025-03-03T10:00:00.0010Z"),  # in two milliseconds
            ("1969-12-31T23:59:59.9995Z", "1970-01-01T00:00:00.0004Z"),  # in two, either side of 1970
            ("0001-01-01T01:00:00+01:00", "0001-01-01T02:00:00+01:00"),  # starts at the first moment
            ("9999-12-31T20:30:00-01:00", "9999-12-31T22:59:59.999999-01:00"),  # ends at the last
        ]
        times = {"code": "bad_input", "message": "An event's start and end must be in years 1 to 9999 (UTC), "
                                                 "the start at least a millisecond before the end."}
        rows = event_rows(self.home)
        for start, end in refused:
            with self.subTest(start=start, end=end):
                span = {"start": start, "end": end}
                self.assertEqual(self.call("calendar.create", dict(span, title="t")), times)
                self.assertEqual(self.call("calendar.update", dict(span, event_id="e1")), times)
                self.assertEqual(self.call("calendar.restore", {"id": "e1", "before": dict(standup(), **span)}),
                                 times)
                self.assertEqual(event_rows(self.home), rows)
        for start, end in taken_back:
            with self.subTest(start=start, end=end):
                created = self.call("calendar.create", {"title": "t", "start": start, "end": end})
                self.assertIn("id", created)
                deleted = self.call("calendar.delete", {"event_id": created["id"]})
                self.assertIn("before", deleted)
                again = self.call("calendar.restore", {"id": created["id"], "before": deleted["before"]})
                # Put back as the "before" shows it: deleting it again answers the same one.
                self.assertEqual(dict(self.call("calendar.delete", {"event_id": again["id"]})["before"],
                                      id=created["id"]), deleted["before"])

    def test_a_machine_time_zone_the_system_does_not_know_leaves_new_events_floating(self):
        # The restore leaves an unknown zone floating, so a new event does not take one.
        self.helper.stop()
        for zone, stored in (("Asia/Tokyo", "Asia/Tokyo"), ("Mars/Olympus", None)):
            with self.subTest(zone=zone), mock.patch.dict(os.environ, {"TZ": zone}):
                self.helper = Helper(self.home)
                created = self.call("calendar.create", {"title": "t", "start": "2025-03-01T12:00:00Z",
                                                        "end": "2025-03-01T13:00:00Z"})
                self.assertEqual(event_rows(self.home)[created["id"]]["time_zone"], stored)
                deleted = self.call("calendar.delete", {"event_id": created["id"]})
                self.assertEqual(deleted["before"]["_timeZone"], stored)
                self.helper.stop()


class LargeRows(unittest.TestCase):
    def test_answers_stay_within_their_budget_and_other_requests_go_on(self):
        # Another program wrote 2.5 MiB notes and titles: events (by start) and calendars (in row
        # order) end before the first one that would pass the 6,000,000-byte budget; a short one
        # after it (e6) is not reached.
        with PrivateHome() as home:
            grant(home)
            long = "n" * (5 << 19)
            calendars = [{"id": "c%d" % i, "title": long if i else "Short"} for i in range(4)]
            events = [{"id": "e%d" % i, "calendar": "c0", "title": "t", "notes": long if i % 3 else "short",
                       "start": "2025-03-0%dT09:00:00Z" % (i + 1), "end": "2025-03-0%dT10:00:00Z" % (i + 1)}
                      for i in range(8)]
            seed_calendar(home, (), calendars, reversed(events))
            with Helper(home) as helper:
                for op, args, key, ids in [("calendar.events", WINDOW, "events", ["e0", "e1", "e2", "e3"]),
                                           ("calendar.list", {}, "calendars", ["c0", "c1", "c2"])]:
                    line, slowest = answer_while_pinging(helper, op, args)
                    self.assertLess(len(line), 6_000_100, op)
                    self.assertEqual([e["id"] for e in json.loads(line)["result"][key]], ids)
                    # The round trip includes reading the 6 MB answer on a loaded machine; a blocked
                    # main thread took 24 s.
                    self.assertLess(slowest, 3.0, op)


class DamagedCalendar(unittest.TestCase):
    def test_a_foreign_or_damaged_database_is_never_changed(self):
        # Not a database, or made with the sqlite3 tool (rollback journal): every call fails, and
        # neither its bytes nor its journal mode change.
        for kind in ("garbage", "damaged", "foreign", "unlike"):
            with self.subTest(kind), PrivateHome() as home:
                grant(home)
                before = unusable_store(home, CALENDAR, CALENDAR_SCHEMA, "calendars", kind)
                with Helper(home) as helper:
                    for i, (op, args) in enumerate([("calendar.list", {}), ("calendar.events", WINDOW),
                                                    ("calendar.create", {"title": "New", "start": WINDOW["from"],
                                                                         "end": WINDOW["to"]}),
                                                    ("calendar.delete", {"event_id": "e1"})]):
                        self.assertEqual(helper.answer("d%d" % i, op, args)["error"]["code"], "helper_failed", op)
                path = home.path(CALENDAR)
                with open(path, "rb") as f:
                    self.assertTrue(f.read() == before, "the file changed")
                self.assertEqual(sorted(os.listdir(os.path.dirname(path))), ["calendar.db"])


if __name__ == "__main__":
    unittest.main()
