"""Contacts and calendar reads through the helper beside a bare baseline, on stores of 20,000 rows.

The baseline (bin/personal_baseline) answers the same request lines over the same store files with
the SQLite C API, ICU root collation and nlohmann json alone; every answer of the two is checked
byte for byte equal. Rounds are interleaved (which one goes first alternates) and each figure is
the median of the paired ratios, printed beside its goal:
1. "calendar.events", a 92-day window of 20,000 events, limit 500.
2. "contacts.search" over 20,000 contacts: p50 and p99 of each side, and their ratios.
3. "contacts.byHandles" of 1,000 handles.
4. "contacts.snapshot" of 20,000 cards near the 6,000,000-byte cap.
5. Memory: what one snapshot adds to the peak resident size, beside the baseline's; the helper's
   resident size after 8 snapshots at once, beside its idle size.
6. Round trips of a cheap request while snapshots read, beside the same requests with none.
7. Memory of reads over rows of the longest values (16 MiB): the helper's peak resident size
   beside its idle one, each read in a helper of its own, over 20 contacts with such given names
   and over events with such titles, places, notes, guests and alarm e-mails.
Exit status 1 when a goal is missed.
Usage: python3 bench/bench_personal.py  (VANTLE_BIN names the built bin/ folder)
"""
import json
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from common import BIN, Helper, PrivateHome  # noqa: E402
from helper_memory import _below  # noqa: E402
from stores import (CALENDAR, CALENDAR_SCHEMA, CONTACTS, CONTACTS_SCHEMA, LONGEST_VALUE, connect, grant,  # noqa: E402
                    seed_calendar, seed_contacts)

COUNT = 20000
missed = []


def goal(name, value, limit, unit):
    ok = value <= limit
    print("  %-52s %8.2f %-4s (goal <= %g %s)%s" % (name, value, unit, limit, unit, "" if ok else "  MISSED"))
    if not ok:
        missed.append(name)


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


def kib(process, name, field):
    """`field` of /proc/<pid>/status of the process called `name` below `process`, in KiB."""
    for pid in sorted(_below(process.proc.pid)):
        try:
            with open("/proc/%d/status" % pid) as f:
                status = dict(line.split(":", 1) for line in f if ":" in line)
        except OSError:
            continue
        if name.startswith(status.get("Name", "").strip()):
            return int(status[field].split()[0])
    raise RuntimeError("no process %s" % name)


class Side:
    def __init__(self, process, name):
        self.process, self.name, self.count = process, name, 0

    def ask(self, op, args):
        """The answer line as bytes and its time in ms."""
        self.count += 1
        started = time.monotonic()
        self.process.send("r%d" % self.count, op, args)
        line = self.process.read_line(120)
        return line, (time.monotonic() - started) * 1000

    def kib(self, field):
        return kib(self.process, self.name, field)


def paired(helper, baseline, op, args, rounds):
    """Interleaved rounds of one request on both sides: (helper ms, baseline ms) per round."""
    pairs = []
    for i in range(rounds):
        order = [helper, baseline] if i % 2 == 0 else [baseline, helper]
        got = {side: side.ask(op, args) for side in order}
        lines = [got[helper][0], got[baseline][0]]
        if lines[0] != lines[1]:
            raise SystemExit("%s %s: the answers differ:\n helper   %r\n baseline %r"
                             % (op, json.dumps(args)[:80], lines[0][:300], lines[1][:300]))
        assert json.loads(lines[0]).get("ok"), lines[0][:300]
        pairs.append((got[helper][1], got[baseline][1]))
    return pairs


def pct(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(len(values) * p))]


def report(name, pairs, limit):
    ours = [a for a, _ in pairs]
    theirs = [b for _, b in pairs]
    print("  %s: helper median %.1f ms, baseline median %.1f ms" % (name, statistics.median(ours),
                                                                     statistics.median(theirs)))
    goal(name + " (median of paired ratios)", statistics.median(a / b for a, b in pairs), limit, "x")


def longest_values():
    """Figure 7: one fresh helper per read, its peak beside its idle size once serving."""
    with PrivateHome() as home:
        grant(home)
        seed_contacts(home, [{"id": "ann", "given": "Ann", "family": "Lee",
                              "phones": [{"label": "", "value": "+1 415 555 0001"}]}] +
                      [{"id": "huge%d" % i, "given": "G%02d" % i + "g" * (LONGEST_VALUE - 3), "family": "Lee",
                        "phones": [{"label": "", "value": "+1 415 555 0100"}]} for i in range(20)])
        long = "meet " + "x" * (LONGEST_VALUE - 100)
        seed_calendar(home, (), [{"id": "c0", "title": "Work", "is_default": 1}],
                      [{"id": "e1", "calendar": "c0", "title": "Meet", "start": "2025-03-01T09:00:00Z",
                        "end": "2025-03-01T10:00:00Z"}] +
                      [{"id": "huge%d" % i, "calendar": "c0", "title": long, "location": long, "notes": long,
                        "attendees": ["mailto:" + long], "alarms": [{"relative": -60, "email": long}],
                        "start": "2025-03-0%dT09:00:00Z" % (i + 2), "end": "2025-03-0%dT10:00:00Z" % (i + 2)}
                       for i in range(4)])
        window = {"from": "2025-03-01T00:00:00Z", "to": "2025-03-10T00:00:00Z"}
        print("memory of reads over rows of 16 MiB values (20 contacts, 4 events)")
        for op, args in [("contacts.search", {"query": "lee", "limit": 50}), ("contacts.snapshot", {"runId": "m"}),
                         ("contacts.byHandles", {"handles": ["+14155550001", "+14155550100"]}),
                         ("calendar.events", window), ("calendar.events", dict(window, query="meet"))]:
            with Helper(home) as process:
                helper = Side(process, "vantle-mac-helper")
                helper.ask("calendar.list", {})
                idle = helper.kib("VmHWM") / 1024
                line, ms = helper.ask(op, args)
                assert json.loads(line).get("ok"), line[:300]
                name = op + (" with a query" if "query" in args and op == "calendar.events" else "")
                print("  %s: answer %d bytes in %.0f ms; peak %.1f MiB, idle %.1f MiB" % (name, len(line), ms,
                                                                                        helper.kib("VmHWM") / 1024, idle))
                goal(name + " peak (MiB)", helper.kib("VmHWM") / 1024, 300, "MiB")


def main():
    with PrivateHome() as home:
        grant(home)
        seed(home)
        baseline_cmd = [os.path.join(BIN, "personal_baseline"), home.path(CONTACTS), home.path(CALENDAR)]
        with Helper(home) as helper_process, Helper(home, cmd=baseline_cmd) as baseline_process:
            helper = Side(helper_process, "vantle-mac-helper")
            baseline = Side(baseline_process, "personal_baseline")
            # Both sides warm their code and connections on a cheap read before the idle sizes are taken.
            paired(helper, baseline, "contacts.search", {"query": "nobody"}, 2)

            print("memory of contacts.snapshot, %d cards" % COUNT)
            idle = {side: side.kib("VmRSS") for side in (helper, baseline)}
            paired(helper, baseline, "contacts.snapshot", {"runId": "m"}, 1)
            added = {side: (side.kib("VmHWM") - idle[side]) / 1024 for side in (helper, baseline)}
            print("  one snapshot adds to the peak: helper %.1f MiB, baseline %.1f MiB"
                  % (added[helper], added[baseline]))
            goal("one snapshot's peak / the baseline's", added[helper] / max(added[baseline], 0.1), 1.5, "x")
            for i in range(8):
                helper_process.send("many%d" % i, "contacts.snapshot", {"runId": "many%d" % i})
            for _ in range(8):
                assert json.loads(helper_process.read_line(120))["ok"]
            after = helper.kib("VmRSS") / 1024
            print("  resident: idle %.1f MiB, after 8 snapshots at once %.1f MiB (peak %.1f MiB)"
                  % (idle[helper] / 1024, after, helper.kib("VmHWM") / 1024))
            goal("resident after 8 snapshots - idle (MiB)", after - idle[helper] / 1024, 10, "MiB")

            print("calendar.events over a 92-day window of %d events, limit 500" % COUNT)
            window = {"from": "2025-03-01T00:00:00Z", "to": "2025-06-01T00:00:00Z", "limit": 500}
            report("calendar.events", paired(helper, baseline, "calendar.events", window, 15), 1.5)

            print("contacts.search over %d contacts" % COUNT)
            searches = []
            for query in ["Given1234", "family77", "org 5", "555 0042", "person9@", "nobody"] * 4:
                searches += paired(helper, baseline, "contacts.search", {"query": query}, 1)
            for name, p in (("p50", 0.5), ("p99", 0.99)):
                ours, theirs = pct([a for a, _ in searches], p), pct([b for _, b in searches], p)
                print("  search %s: helper %.1f ms, baseline %.1f ms" % (name, ours, theirs))
                goal("search %s / the baseline's" % name, ours / theirs, 1.5, "x")
            report("contacts.search", searches, 1.5)

            print("contacts.byHandles of 1,000 handles")
            handles = ["+1415555%04d" % (i * 7) for i in range(500)] + \
                      ["person%d@example.com" % (i * 13) for i in range(500)]
            report("contacts.byHandles", paired(helper, baseline, "contacts.byHandles", {"handles": handles}, 9), 1.5)

            print("contacts.snapshot of %d cards" % COUNT)
            report("contacts.snapshot", paired(helper, baseline, "contacts.snapshot", {"runId": "s"}, 9), 1.2)

            print("a cheap request while snapshots read")
            quiet = [helper.ask("contacts.snapshotStop", {"runId": "none"})[1] for _ in range(50)]
            busy = []
            for round in range(3):
                helper_process.send("snap%d" % round, "contacts.snapshot", {"runId": "busy%d" % round})
                for i in range(20):
                    started = time.monotonic()
                    helper_process.send("b%d-%d" % (round, i), "contacts.snapshotStop", {"runId": "none"})
                    while json.loads(helper_process.read_line(60))["id"] != "b%d-%d" % (round, i):
                        pass
                    busy.append((time.monotonic() - started) * 1000)
                while json.loads(helper_process.read_line(60))["id"] != "snap%d" % round:
                    pass
            print("  with no snapshot: p50 %.2f ms, p99 %.2f ms" % (pct(quiet, 0.5), pct(quiet, 0.99)))
            goal("during snapshots p50 (ms)", pct(busy, 0.5), 50, "ms")
            goal("during snapshots p99 (ms)", pct(busy, 0.99), 200, "ms")
    longest_values()
    with open("/proc/loadavg") as f:
        print("load: " + f.read().strip())
    if missed:
        print("missed goals: " + ", ".join(missed))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
