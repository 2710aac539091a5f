"""The contact and calendar stores of a private home, seeded and read the way a tester does with
the sqlite3 tool (the tables of docs/platform.md)."""
import json
import os
import sqlite3
import time

CONTACTS = ".vantle-platform/contacts/contacts.db"
CALENDAR = ".vantle-platform/calendar/calendar.db"
DESKTOP = ".vantle-platform/desktop"

CONTACTS_SCHEMA = """
CREATE TABLE IF NOT EXISTS contacts (
  id TEXT NOT NULL UNIQUE, given TEXT NOT NULL DEFAULT '', family TEXT NOT NULL DEFAULT '',
  organization TEXT NOT NULL DEFAULT '', job_title TEXT NOT NULL DEFAULT '',
  phones TEXT NOT NULL DEFAULT '[]', emails TEXT NOT NULL DEFAULT '[]',
  note TEXT NOT NULL DEFAULT '', other TEXT NOT NULL DEFAULT '{}');
"""


def connect(home, rel, schema=None):
    path = home.path(rel)
    os.makedirs(os.path.dirname(path), mode=0o700, exist_ok=True)
    db = sqlite3.connect(path, timeout=10)
    if schema:
        db.executescript(schema)
    return db


def seed_contacts(home, contacts):
    """Adds contacts given as dicts with the table's column names; lists as Python lists."""
    db = connect(home, CONTACTS, CONTACTS_SCHEMA)
    with db:
        for c in contacts:
            row = dict(c)
            for key in ("phones", "emails"):
                row[key] = json.dumps(row.get(key, []))
            cols = ", ".join(row)
            db.execute("INSERT INTO contacts (%s) VALUES (%s)" % (cols, ", ".join("?" * len(row))), list(row.values()))
    db.close()


def contact_rows(home):
    db = connect(home, CONTACTS)
    db.row_factory = sqlite3.Row
    rows = {r["id"]: dict(r) for r in db.execute("SELECT * FROM contacts")}
    db.close()
    return rows


def phone(value, label=""):
    return {"label": label, "value": value}


def grant(home, contacts=3, calendar=3):
    home.write_json(os.path.join(DESKTOP, "grants.json"), {"contacts": contacts, "calendar": calendar})


def knobs(home, value):
    home.write_json(os.path.join(DESKTOP, "stores.json"), value)


CALENDAR_SCHEMA = """
CREATE TABLE IF NOT EXISTS sources (id TEXT NOT NULL UNIQUE, title TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS calendars (id TEXT NOT NULL UNIQUE, title TEXT NOT NULL DEFAULT '', source TEXT,
  writable INTEGER NOT NULL DEFAULT 1, is_default INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS events (id TEXT UNIQUE, calendar TEXT, title TEXT, start_us INTEGER, end_us INTEGER,
  all_day INTEGER NOT NULL DEFAULT 0, location TEXT, notes TEXT, time_zone TEXT,
  attendees TEXT NOT NULL DEFAULT '[]', alarms TEXT NOT NULL DEFAULT '[]', other TEXT NOT NULL DEFAULT '{}');
CREATE INDEX IF NOT EXISTS events_by_start ON events (start_us);
"""


def micros(iso):
    """Microseconds since 1970 of "YYYY-MM-DDTHH:MM:SSZ"."""
    import datetime
    moment = datetime.datetime.strptime(iso, "%Y-%m-%dT%H:%M:%SZ").replace(tzinfo=datetime.timezone.utc)
    return int(moment.timestamp()) * 1000000


def seed_calendar(home, sources=(), calendars=(), events=()):
    db = connect(home, CALENDAR, CALENDAR_SCHEMA)
    with db:
        for table, rows in (("sources", sources), ("calendars", calendars), ("events", events)):
            for r in rows:
                row = dict(r)
                for key in ("attendees", "alarms"):
                    if key in row:
                        row[key] = json.dumps(row[key])
                for key in ("start", "end"):
                    if key in row:
                        row[key + "_us"] = micros(row.pop(key))
                db.execute("INSERT INTO %s (%s) VALUES (%s)" % (table, ", ".join(row), ", ".join("?" * len(row))),
                           list(row.values()))
    db.close()


def event_rows(home):
    db = connect(home, CALENDAR)
    db.row_factory = sqlite3.Row
    rows = {r["id"]: dict(r) for r in db.execute("SELECT * FROM events")}
    db.close()
    return rows


def unusable_store(home, rel, schema, table, kind):
    """Makes the store file at `rel` with the sqlite3 tool's default (rollback) journal and
    returns its bytes. `kind`: "garbage" (SQLite's header and random bytes), "damaged" (the
    store's own tables with rows in `table`, the page after the first overwritten), "foreign"
    (another program's database) or "unlike" (a table named `table` with other columns)."""
    path = home.path(rel)
    os.makedirs(os.path.dirname(path), mode=0o700, exist_ok=True)
    if kind == "garbage":
        with open(path, "wb") as f:
            f.write(b"SQLite format 3\x00" + os.urandom(5000))
        with open(path, "rb") as f:
            return f.read()
    db = sqlite3.connect(path)
    if kind == "damaged":
        db.executescript(schema)
        with db:
            for i in range(300):
                db.execute("INSERT INTO %s (id) VALUES (?)" % table, ("row-%d-%s" % (i, "x" * 60),))
    elif kind == "foreign":
        db.executescript("CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT);"
                         "INSERT INTO notes (body) VALUES ('keep');")
    else:
        db.executescript("CREATE TABLE %s (id TEXT, body TEXT); INSERT INTO %s VALUES ('x', 'y');" % (table, table))
    page = db.execute("PRAGMA page_size").fetchone()[0]
    db.close()
    if kind == "damaged":
        with open(path, "r+b") as f:
            f.seek(page)
            f.write(b"\xff" * page)
    with open(path, "rb") as f:
        return f.read()


# The longest value the stores take (SQLite's length limit, which the helper sets).
LONGEST_VALUE = 16 << 20


def peak_mib(helper):
    """The helper's peak resident size so far (VmHWM), in MiB."""
    for pid in [helper.proc.pid] + [int(p) for p in os.listdir("/proc") if p.isdigit()]:
        try:
            with open("/proc/%d/status" % pid) as f:
                status = dict(line.split(":", 1) for line in f if ":" in line)
            with open("/proc/%d/stat" % pid) as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, ValueError, IndexError):
            continue
        if status.get("Name", "").strip().startswith("vantle-mac-hel") and helper.proc.pid in (pid, parent):
            return int(status["VmHWM"].split()[0]) / 1024
    raise AssertionError("no helper process")


def answer_while_pinging(helper, op, args, timeout=120.0):
    """Sends `op`, then a cheap request after each cheap answer until `op` answers. Returns the
    final line of `op` as bytes and the slowest round trip of the cheap requests, in seconds."""
    helper.send("big", op, args)
    slowest, count, deadline, big = 0.0, 0, time.monotonic() + timeout, None
    while True:
        count += 1
        sent = time.monotonic()
        helper.send("ping%d" % count, "contacts.snapshotStop", {"runId": "none"})
        while True:
            line = helper.read_line(max(0.1, deadline - time.monotonic()))
            if line.startswith(b'{"id":"big"') or line.startswith(b'{"error":{') and b'"id":"big"' in line[-100:]:
                big = line
            elif line.startswith(b'{"id":"ping%d"' % count):
                slowest = max(slowest, time.monotonic() - sent)
                break
        if big is not None:
            return big, slowest
