"""Contacts and calendar through the helper on stores of 20,000 rows.

1. "contacts.snapshot" of 20,000 cards that together come near the 6,000,000-byte cap: the median time
   beside a bare SQLite scan of the same rows (Python's sqlite3 reading every column), and the helper's
   peak resident memory.
2. "contacts.search" over the 20,000 contacts: p50 and p99.
3. Round trips of a cheap request ("contacts.snapshotStop" for an unknown run) while snapshots read:
   p50 and p99, beside the same requests with no snapshot running.
4. "calendar.events" over a dense 92-day window of 20,000 events (limit 500): p50 and p99.
Each figure is printed beside its floor; exit status 1 when a floor is broken.
Usage: python3 bench/bench_personal.py  (VANTLE_BIN names the built bin/ folder)
"""
import json
import os
import statistics
import sqlite3
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from common import Helper, PrivateHome  # noqa: E402
from helper_memory import helper_kib  # noqa: E402
from stores import CALENDAR, CALENDAR_SCHEMA, CONTACTS, CONTACTS_SCHEMA, connect, grant  # noqa: E402

COUNT = 20000
broken = []


def check(name, value, floor, unit):
    ok = value <= floor
    print("  %-48s %10.1f %s   (floor %g %s)%s" % (name, value, unit, floor, unit, "" if ok else "  BROKEN"))
    if not ok:
        broken.append(name)


def seed(home):
    db = connect(home, CONTACTS, CONTACTS_SCHEMA)
    with db:
        db.executemany(
            "INSERT INTO contacts (id, given, family, organization, job_title, phones, emails) VALUES (?,?,?,?,?,?,?)",
            [("%08X-0000-4000-8000-%012X" % (i, i), "Given%d" % i, "Family%d" % (i * 7919 % COUNT), "Org %d" % (i % 97),
              "t" * 100, json.dumps([{"label": "mobile", "value": "+1 415 555 %04d" % (i % 10000)}]),
              json.dumps([{"label": "work", "value": "person%d@example.com" % i}])) for i in range(COUNT)])
    db.close()
    db = connect(home, CALENDAR, CALENDAR_SCHEMA)
    start = 1740787200  # 2025-03-01T00:00:00Z
    with db:
        db.execute("INSERT INTO calendars (id, title, is_default) VALUES ('work', 'Work', 1)")
        db.executemany("INSERT INTO events (id, calendar, title, start_us, end_us, location) VALUES (?,?,?,?,?,?)",
                       [("ev%d" % i, "work", "Meeting %d" % i, (start + i * 397) * 1000000,
                         (start + i * 397 + 1800) * 1000000, "Room %d" % (i % 50)) for i in range(COUNT)])
    db.close()


def timed(helper, op, args, n, tag):
    times = []
    for i in range(n):
        started = time.monotonic()
        line = helper.answer("%s%d" % (tag, i), op, args, 60)
        times.append((time.monotonic() - started) * 1000)
        assert line.get("ok"), line
    return times, line["result"]


def pct(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(len(values) * p))]


def main():
    with PrivateHome() as home:
        grant(home)
        seed(home)
        with Helper(home) as helper:
            print("contacts.snapshot of %d cards" % COUNT)
            times, result = timed(helper, "contacts.snapshot", {"runId": "s"}, 5, "s")
            size = sum(len(json.dumps(c, separators=(",", ":")).replace("/", "\\/")) + 1 for c in result["cards"])
            print("  cards %d, counted bytes %d, truncated %s" % (len(result["cards"]), size, result["truncated"]))
            db = sqlite3.connect(home.path(CONTACTS))
            bare = []
            for _ in range(5):
                started = time.monotonic()
                rows = db.execute("SELECT id, given, family, organization, job_title, phones, emails FROM contacts")
                n = sum(1 for _ in rows)
                bare.append((time.monotonic() - started) * 1000)
            db.close()
            print("  bare SQLite scan of the same %d rows: median %.1f ms" % (n, statistics.median(bare)))
            check("snapshot median (ms)", statistics.median(times), 2000, "ms")
            check("snapshot / bare scan (ratio)", statistics.median(times) / statistics.median(bare), 100, "x")
            check("helper peak resident memory (MiB)", helper_kib(helper.proc.pid, "VmHWM") / 1024, 400, "MiB")

            print("contacts.search over %d contacts" % COUNT)
            searches = []
            for i, query in enumerate(["Given1234", "family77", "org 5", "555 0042", "person9@", "nobody"] * 5):
                t, _ = timed(helper, "contacts.search", {"query": query}, 1, "q%d-" % i)
                searches += t
            check("search p50 (ms)", pct(searches, 0.5), 1000, "ms")
            check("search p99 (ms)", pct(searches, 0.99), 2000, "ms")

            print("a cheap request while snapshots read")
            quiet, _ = timed(helper, "contacts.snapshotStop", {"runId": "none"}, 50, "c")
            busy = []
            for round in range(3):
                helper.send("snap%d" % round, "contacts.snapshot", {"runId": "busy%d" % round})
                for i in range(20):
                    started = time.monotonic()
                    helper.send("b%d-%d" % (round, i), "contacts.snapshotStop", {"runId": "none"})
                    while True:
                        line = helper.read_json(60)
                        if line["id"] == "b%d-%d" % (round, i):
                            break
                    busy.append((time.monotonic() - started) * 1000)
                while helper.read_json(60)["id"] != "snap%d" % round:
                    pass
            print("  with no snapshot: p50 %.2f ms, p99 %.2f ms" % (pct(quiet, 0.5), pct(quiet, 0.99)))
            check("during snapshots p50 (ms)", pct(busy, 0.5), 50, "ms")
            check("during snapshots p99 (ms)", pct(busy, 0.99), 200, "ms")

            print("calendar.events over a 92-day window of %d events" % COUNT)
            window = {"from": "2025-03-01T00:00:00Z", "to": "2025-06-01T00:00:00Z", "limit": 500}
            times, result = timed(helper, "calendar.events", window, 10, "e")
            print("  events answered %d" % len(result["events"]))
            check("calendar.events p50 (ms)", pct(times, 0.5), 1000, "ms")
            check("calendar.events p99 (ms)", pct(times, 0.99), 2000, "ms")
    if broken:
        print("broken floors: " + ", ".join(broken))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
