"""Stores shared with other programs while they write: two helpers writing one address book,
change streams opened while writing, calendar changes beside another program's writes, a WAL
store another program holds, and a log left without its index. Each counts the writes that
failed and the rows that were lost: none of either."""
import os
import shutil
import sqlite3
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from common import Helper, PrivateHome  # noqa: E402
from stores import (CALENDAR, CONTACTS, CONTACTS_SCHEMA, contact_rows, event_rows, grant,  # noqa: E402
                    seed_calendar, seed_contacts)


class OtherWriter:
    """Another program that commits a row every few milliseconds on a connection of its own,
    waiting up to 5 s for a lock as SQLite's tool does, until stopped."""

    def __init__(self, path, insert):
        self.path, self.insert = path, insert
        self.commits, self.failures = 0, 0
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run)
        self._thread.start()

    def _run(self):
        db = sqlite3.connect(self.path, timeout=5)
        while not self._stop.is_set():
            try:
                with db:
                    db.execute(self.insert, ("other-%d" % self.commits,))
                self.commits += 1
            except sqlite3.OperationalError:
                self.failures += 1
            time.sleep(0.003)
        db.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join()


def read_answers(helper, ids, timeout=30.0):
    """The final answers to the requests `ids`, skipping stream events."""
    answers = {}
    while len(answers) < len(ids):
        line = helper.read_json(timeout)
        if line is None:
            raise AssertionError("the helper ended")
        if line.get("id") in ids and "event" not in line:
            answers[line["id"]] = line
    return answers


def write_in_batches(helper, seconds, batch):
    """Sends the requests of `batch(n)`, (id, op, args, value) each, and waits for their answers,
    batch after batch, for `seconds`. `value` is what the written row must keep (None for a
    request that writes none). Returns {row id: value} of the writes served, the errors of those
    that failed, and the seconds of the slowest batch."""
    written, failed, slowest, n = {}, [], 0.0, 0
    ends = time.monotonic() + seconds
    while time.monotonic() < ends:
        began = time.monotonic()
        requests = batch(n)
        for request, op, args, _ in requests:
            helper.send(request, op, args)
        answers = read_answers(helper, [request for request, _, _, _ in requests])
        for request, _, _, value in requests:
            if value is None:
                continue
            line = answers[request]
            if "result" in line:
                written[line["result"]["id"]] = value
            else:
                failed.append(line["error"])
        slowest = max(slowest, time.monotonic() - began)
        n += 1
    return written, failed, slowest


class SharedStores(unittest.TestCase):
    def assert_sound(self, what, written, failed, slowest, other, rows, column):
        """No write failed or was lost, of ours or of the other program, and none waited long."""
        print("%s: %d served, %d failed, slowest batch %.2f s; other program: %d commits, %d failed"
              % (what, len(written), len(failed), slowest, other.commits, other.failures), file=sys.stderr)
        self.assertEqual(failed, [])
        self.assertEqual({i: rows.get(i, {}).get(column) for i in written}, written)
        self.assertEqual(other.failures, 0)
        # A batch waits only for other programs' commits, never out the 5 s time-out.
        self.assertLess(slowest, 4.5)
        self.assertGreaterEqual(len(written), 100)

    def test_two_helpers_writing_one_store_fail_and_lose_nothing(self):
        # Each round starts two helpers afresh, so both check the store while the other writes.
        for journal in ("DELETE", "WAL"):
            with self.subTest(journal), PrivateHome() as home:
                grant(home)
                seed_contacts(home, [{"id": "c%d" % i, "given": "Seed %d" % i} for i in range(60)])
                holder = None
                if journal == "WAL":  # another program keeps the store in the WAL journal
                    holder = sqlite3.connect(home.path(CONTACTS))
                    holder.execute("PRAGMA journal_mode=WAL")
                    holder.execute("SELECT count(*) FROM contacts").fetchone()
                written, failed = {}, []
                for round in range(6):
                    helpers = [Helper(home), Helper(home)]
                    try:
                        ids = [[], []]
                        for h, helper in enumerate(helpers):
                            for i in range(30):
                                ids[h].append("u%d-%d-%d" % (round, h, i))
                                helper.send(ids[h][-1], "contacts.upsert", {"given_name": "n" + ids[h][-1]})
                        for h, helper in enumerate(helpers):
                            for request, line in read_answers(helper, ids[h]).items():
                                if "result" in line:
                                    written[line["result"]["id"]] = "n" + request
                                else:
                                    failed.append(line["error"])
                    finally:
                        for helper in helpers:
                            helper.stop()
                if holder:
                    holder.close()
                print("two helpers, %s: %d upserts served, %d failed" % (journal, len(written), len(failed)),
                      file=sys.stderr)
                self.assertEqual(failed, [])
                rows = contact_rows(home)
                self.assertEqual({i: rows.get(i, {}).get("given") for i in written}, written)

    def test_change_streams_opened_while_writing_fail_and_lose_nothing(self):
        with PrivateHome() as home, Helper(home) as helper:
            grant(home)
            seed_contacts(home, [])
            def batch(n):
                upserts = [("u%d-%d" % (n, i), "contacts.upsert", {"given_name": "n%d-%d" % (n, i)}, "n%d-%d" % (n, i))
                           for i in range(5)]
                return ([("w%d" % n, "contacts.changes", {"streamId": "s%d" % n}, None)] + upserts +
                        [("x%d" % n, "contacts.changesStop", {"streamId": "s%d" % n}, None)])
            with OtherWriter(home.path(CONTACTS), "INSERT INTO contacts (id) VALUES (?)") as other:
                written, failed, slowest = write_in_batches(helper, 6, batch)
            self.assert_sound("streams opened while writing", written, failed, slowest, other,
                              contact_rows(home), "given")

    def test_calendar_changes_beside_another_writer_fail_and_lose_nothing(self):
        with PrivateHome() as home:
            grant(home)
            seed_calendar(home, [{"id": "src", "title": "Local"}],
                          [{"id": "work", "title": "Work", "source": "src", "is_default": 1}],
                          [{"id": "e%d" % i, "calendar": "work", "title": "Seed", "start": "2025-03-01T10:00:00Z",
                            "end": "2025-03-01T11:00:00Z"} for i in range(50)])
            def batch(n):
                return [("c%d-%d" % (n, i), "calendar.create",
                         {"title": "t%d-%d" % (n, i), "start": "2025-03-02T10:00:00Z", "end": "2025-03-02T11:00:00Z"},
                         "t%d-%d" % (n, i)) for i in range(5)]
            insert = ("INSERT INTO events (id, calendar, title, start_us, end_us) "
                      "VALUES (?, 'work', 'Other', 1740823200000000, 1740826800000000)")
            with OtherWriter(home.path(CALENDAR), insert) as other, Helper(home) as helper:
                created, failed, slowest = write_in_batches(helper, 6, batch)
            self.assert_sound("calendar creates beside a writer", created, failed, slowest, other,
                              event_rows(home), "title")

    def test_a_wal_store_another_program_holds_is_written_with_a_stream_opened_first(self):
        with PrivateHome() as home, Helper(home) as helper:
            grant(home)
            seed_contacts(home, [{"id": "ann", "given": "Ann"}])
            holder = sqlite3.connect(home.path(CONTACTS))
            holder.execute("PRAGMA journal_mode=WAL")
            holder.execute("SELECT count(*) FROM contacts").fetchone()
            helper.send("w", "contacts.changes", {"streamId": "w"})
            first = helper.answer("u1", "contacts.upsert", {"given_name": "First"})
            self.assertIn("result", first, first)
            holder.close()
            helper.send("s", "contacts.changesStop", {"streamId": "w"})
            stop = read_answers(helper, ["s", "w"])
            self.assertEqual(stop["s"]["result"], {"stopped": True})
            second = helper.answer("u2", "contacts.upsert", {"given_name": "Second"})
            self.assertIn("result", second, second)
            rows = contact_rows(home)
            self.assertEqual(rows[first["result"]["id"]]["given"], "First")
            self.assertEqual(rows[second["result"]["id"]]["given"], "Second")

    def test_a_wal_store_whose_rows_are_in_a_log_without_its_index_is_served(self):
        # Another program wrote 30 rows to its log and exited without a checkpoint; the index
        # was not kept (a backup restored without it).
        with PrivateHome() as home:
            grant(home)
            path = home.path(CONTACTS)
            os.makedirs(os.path.dirname(path), mode=0o700)
            writer = sqlite3.connect(path, isolation_level=None)
            writer.executescript("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;" + CONTACTS_SCHEMA)
            for i in range(30):
                writer.execute("INSERT INTO contacts (id, given) VALUES (?, ?)", ("c%d" % i, "Kept %d" % i))
            shutil.copy(path, path + ".saved")
            shutil.copy(path + "-wal", path + "-wal.saved")
            writer.close()
            os.replace(path + ".saved", path)
            os.replace(path + "-wal.saved", path + "-wal")
            self.assertFalse(os.path.exists(path + "-shm"))
            with Helper(home) as helper:
                found = helper.answer("b", "contacts.byName", {"name": "Kept 7"})
                self.assertIn("result", found, found)
                self.assertEqual([c["id"] for c in found["result"]["contacts"]], ["c7"])
                added = helper.answer("u", "contacts.upsert", {"given_name": "New"})
                self.assertIn("result", added, added)
            rows = contact_rows(home)
            self.assertEqual(len(rows), 31)
            self.assertEqual(rows["c29"]["given"], "Kept 29")


if __name__ == "__main__":
    unittest.main()
