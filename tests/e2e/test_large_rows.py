"""Reads over rows of the longest values the stores take (16 MiB): each read holds no more than
one such row. These tests take hundreds of MiB and seconds of CPU, so they run alone."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from common import Helper, PrivateHome  # noqa: E402
from stores import LONGEST_VALUE, grant, peak_mib, phone, seed_calendar, seed_contacts  # noqa: E402

WINDOW = {"from": "2025-03-01T00:00:00Z", "to": "2025-03-10T00:00:00Z"}
# Under the sanitizers freed blocks are kept a while before reuse: the answers are checked, the
# peak is not.
SANITIZED = os.environ.get("VANTLE_SANITIZED") == "1"


class LongestValues(unittest.TestCase):
    def test_reads_of_rows_of_the_longest_values_hold_one_at_a_time(self):
        # Twenty contacts whose given names take the longest value the store takes: a search, a
        # snapshot and a handle lookup end before the first of them, holding no more than one
        # (holding them all took 746 MiB).
        with PrivateHome() as home:
            grant(home)
            huge = [{"id": "huge%d" % i, "given": "G%02d" % i + "g" * (LONGEST_VALUE - 3), "family": "Lee",
                     "phones": [phone("+1 415 555 0100")]} for i in range(20)]
            seed_contacts(home, [{"id": "ann", "given": "Ann", "family": "Lee", "phones": [phone("+1 415 555 0001")]},
                                 *huge, {"id": "zed", "given": "Zed", "family": "Lee"}])
            with Helper(home) as helper:
                found = helper.answer("s", "contacts.search", {"query": "lee", "limit": 50}, 300)["result"]
                self.assertEqual([c["id"] for c in found["contacts"]], ["ann"])
                cards = helper.answer("n", "contacts.snapshot", {"runId": "n"}, 300)["result"]
                self.assertEqual(([c["id"] for c in cards["cards"]], cards["truncated"]), (["ann"], True))
                names = helper.answer("h", "contacts.byHandles", {"handles": ["+14155550001", "+14155550100"]}, 300)
                self.assertEqual(names["result"]["names"], {"+14155550001": "Ann Lee"})
                if not SANITIZED:
                    self.assertLess(peak_mib(helper), 300)

    def test_events_of_the_longest_values_are_read_one_at_a_time(self):
        # Events whose title, place, notes, guest and alarm e-mail each take the longest value the
        # store takes: the answer, with a query or without, ends before the first of them, and the
        # helper holds no more than one (up to 419 MiB before).
        with PrivateHome() as home:
            grant(home)
            long = "meet " + "x" * (LONGEST_VALUE - 100)
            huge = [{"id": "huge%d" % i, "calendar": "c0", "title": long, "location": long, "notes": long,
                     "attendees": ["mailto:" + long], "alarms": [{"relative": -60, "email": long}],
                     "start": "2025-03-0%dT09:00:00Z" % (i + 2), "end": "2025-03-0%dT10:00:00Z" % (i + 2)} for i in range(4)]
            small = [{"id": "e%d" % day, "calendar": "c0", "title": "Meet", "start": "2025-03-0%dT09:00:00Z" % day,
                      "end": "2025-03-0%dT10:00:00Z" % day} for day in (1, 8)]
            seed_calendar(home, (), [{"id": "c0", "title": "Work"}], small + huge)
            with Helper(home) as helper:
                for i, args in enumerate([WINDOW, dict(WINDOW, query="MEET")]):
                    events = helper.answer("q%d" % i, "calendar.events", args, 300)["result"]["events"]
                    self.assertEqual([e["id"] for e in events], ["e1"])
                if not SANITIZED:
                    self.assertLess(peak_mib(helper), 300)


if __name__ == "__main__":
    unittest.main()
