"""The address book beside other programs that change how it is kept: a journal switched back
and forth while a change stream stays open, a client reading the store's index as a file, and
fresh helpers reading a WAL store that another program opens, writes and closes all the time.
Each counts the writes that failed and the rows that were lost: none of either."""
import os
import sqlite3
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from common import Helper, PrivateHome  # noqa: E402
from stores import CONTACTS, CONTACTS_SCHEMA, contact_rows, grant, seed_contacts  # noqa: E402
from test_store_sharing import read_answers  # noqa: E402


def locks_of(helper, path):
    """The byte ranges of the file at `path` that the helper holds POSIX locks on."""
    inode = os.stat(path).st_ino
    ranges = []
    with open("/proc/locks") as table:
        for line in table:
            fields = line.split()
            if fields[1] == "POSIX" and int(fields[4]) == helper.proc.pid and \
                    int(fields[5].split(":")[2]) == inode:
                ranges.append((fields[3], fields[6], fields[7]))
    return ranges


class Upserts:
    """The helper's upserts, one at a time: {row id: given name} of those served, and the errors
    of those that failed."""

    def __init__(self, helper):
        self.helper, self.written, self.failed, self.n = helper, {}, [], 0

    def send(self):
        self.n += 1
        request, name = "u%d" % self.n, "Ours %d" % self.n
        self.helper.send(request, "contacts.upsert", {"given_name": name})
        line = read_answers(self.helper, [request])[request]
        if "result" in line:
            self.written[line["result"]["id"]] = name
        else:
            self.failed.append(line["error"])


class StoreNeighbours(unittest.TestCase):
    def test_a_store_switched_between_journals_while_a_stream_stays_open_gets_every_write(self):
        with PrivateHome() as home, Helper(home) as helper:
            grant(home)
            seed_contacts(home, [{"id": "ann", "given": "Ann"}])
            path = home.path(CONTACTS)
            ours, theirs, switches, refused = Upserts(helper), [], 0, 0

            def insert():
                theirs.append("theirs-%d" % len(theirs))
                other.execute("INSERT INTO contacts (id, given) VALUES (?, ?)", (theirs[-1], theirs[-1]))

            def switch_back():
                # SQLite refuses it while a connection of the helper's holds the store in the WAL
                # journal.
                nonlocal switches, refused
                other.execute("PRAGMA busy_timeout=100")
                try:
                    other.execute("PRAGMA journal_mode=DELETE").fetchone()
                    switches += 1
                except sqlite3.OperationalError:
                    refused += 1
                other.execute("PRAGMA busy_timeout=5000")

            # The stream's reader opens the store while it is in the rollback journal: the stream
            # is watching once a commit gives an event (one made before that may give none).
            helper.send("w", "contacts.changes", {"streamId": "w"})
            for attempt in range(5):
                probe = sqlite3.connect(path, timeout=5)
                with probe:
                    probe.execute("UPDATE contacts SET given = ? WHERE id = 'ann'", ("Ann %d" % attempt,))
                probe.close()
                try:
                    line = helper.read_json(timeout=4)
                    self.assertEqual((line["id"], line.get("event")), ("w", {"kind": "changed"}), line)
                    break
                except TimeoutError:
                    continue
            else:
                self.fail("the stream never told of a commit")
            for round in range(5):
                other = sqlite3.connect(path, timeout=5, isolation_level=None)
                # Switched there and back at once, then kept in the WAL journal while the helper writes.
                self.assertEqual(other.execute("PRAGMA journal_mode=WAL").fetchone()[0], "wal")
                insert()
                switch_back()
                self.assertEqual(other.execute("PRAGMA journal_mode=WAL").fetchone()[0], "wal")
                for _ in range(2):
                    insert()
                    # The stream tells of it once it has read the store since.
                    line = helper.read_json(timeout=15)
                    self.assertEqual((line["id"], line.get("event")), ("w", {"kind": "changed"}), line)
                    for _ in range(3):
                        ours.send()
                switch_back()
                other.close()
                ours.send()
            helper.send("s", "contacts.changesStop", {"streamId": "w"})
            self.assertEqual(read_answers(helper, ["s"])["s"]["result"], {"stopped": True})
            ours.send()
            print("journal switched while streaming: %d upserts served, %d failed; %d switches back done, %d refused"
                  % (len(ours.written), len(ours.failed), switches, refused), file=sys.stderr)
            self.assertEqual(ours.failed, [])
            rows = contact_rows(home)
            self.assertEqual({i: rows.get(i, {}).get("given") for i in ours.written}, ours.written)
            self.assertEqual(len(ours.written), 36)
            self.assertTrue(all(rows.get(i, {}).get("given") == i for i in theirs))

    def test_a_file_read_of_the_stores_index_keeps_the_helpers_locks_on_it(self):
        with PrivateHome() as home, Helper(home) as helper:
            grant(home)
            seed_contacts(home, [{"id": "ann", "given": "Ann"}])
            path = home.path(CONTACTS)
            index = path + "-shm"
            holder = sqlite3.connect(path)
            holder.execute("PRAGMA journal_mode=WAL")
            holder.execute("SELECT count(*) FROM contacts").fetchone()
            ours = Upserts(helper)
            ours.send()
            held = locks_of(helper, index)
            self.assertNotEqual(held, [], "the helper maps the index and holds SQLite's lock on it")
            link = home.path("index-link")
            os.link(index, link)
            for name in (index, link):
                answer = helper.answer("p", "pdf.text", {"path": name, "maxChars": 1000})
                self.assertIn("error", answer, answer)
                self.assertEqual(locks_of(helper, index), held, "reading %s dropped the helper's locks" % name)
            # The next program to open the store finds the helper's lock and leaves the index be.
            holder.close()
            stop = threading.Event()
            commits = []

            def write():
                other = sqlite3.connect(path, timeout=5)
                while not stop.is_set():
                    with other:
                        other.execute("INSERT INTO contacts (id, given) VALUES (?, ?)",
                                      ("other-%d" % len(commits), "Other"))
                    commits.append(1)
                    time.sleep(0.005)
                other.close()

            writer = threading.Thread(target=write)
            writer.start()
            try:
                for _ in range(40):
                    ours.send()
            finally:
                stop.set()
                writer.join()
            self.assertIsNone(helper.proc.poll(), "the helper died")
            self.assertEqual(ours.failed, [])
            rows = contact_rows(home)
            self.assertEqual({i: rows.get(i, {}).get("given") for i in ours.written}, ours.written)
            self.assertEqual(sum(1 for i in rows if i.startswith("other-")), len(commits))

    def test_fresh_helpers_read_a_wal_store_another_program_opens_writes_and_closes(self):
        with PrivateHome() as home:
            grant(home)
            seed_contacts(home, [])
            path = home.path(CONTACTS)
            db = sqlite3.connect(path)
            db.execute("PRAGMA journal_mode=WAL")
            with db:
                db.executemany("INSERT INTO contacts (id, given, family) VALUES (?, ?, ?)",
                               (("c%d" % i, "Given %d" % i, "Family %d" % (i % 997)) for i in range(60000)))
            db.close()
            self.assertFalse(os.path.exists(path + "-wal"))
            stop = threading.Event()
            commits = []

            def churn():
                # Each close checkpoints the log into the file and removes it.
                while not stop.is_set():
                    other = sqlite3.connect(path, timeout=5)
                    with other:
                        other.execute("INSERT INTO contacts (id, given) VALUES (?, ?)",
                                      ("other-%d" % len(commits), "Other"))
                    other.close()
                    commits.append(1)
                    time.sleep(0.005)

            writer = threading.Thread(target=churn)
            writer.start()
            failed = []
            try:
                for n in range(60):
                    with Helper(home) as helper:
                        found = helper.answer("b", "contacts.byName", {"name": "Nobody Here"}, timeout=15)
                        if "result" not in found:
                            failed.append(found)
            finally:
                stop.set()
                writer.join()
            print("fresh helpers beside a churning WAL store: %d of 60 first reads failed, %d other commits"
                  % (len(failed), len(commits)), file=sys.stderr)
            self.assertEqual(failed, [])
            self.assertEqual(sum(1 for i in contact_rows(home) if i.startswith("other-")), len(commits))


if __name__ == "__main__":
    unittest.main()
