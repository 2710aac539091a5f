"""The address book's first opening, on a new home without its file: fresh helpers that set it up
at once, each sending its first write, and another program that puts a database of its own in
the file the helper has just made. Every write is served once the file is the store, and a file
that is not the store is left as its program wrote it: no table of the store's, the journal it
chose."""
import os
import sqlite3
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from common import Helper, PrivateHome  # noqa: E402
from stores import CONTACTS, contact_rows, grant  # noqa: E402
from test_store_sharing import read_answers  # noqa: E402


def schema_names(path):
    """The names in the file's schema in the order they were made."""
    db = sqlite3.connect(path)
    try:
        return [row[0] for row in db.execute("SELECT name FROM sqlite_master ORDER BY rowid")]
    finally:
        db.close()


def journal_of(path):
    """The journal the file's header names: "wal" or "delete"."""
    with open(path, "rb") as f:
        return "wal" if f.read(20)[18:19] == b"\x02" else "delete"


class StoreSetUp(unittest.TestCase):
    def test_fresh_helpers_setting_up_the_store_at_once_serve_every_first_write(self):
        served, failed = 0, []
        for round, count in enumerate([2, 4] * 10):
            with PrivateHome() as home:
                grant(home)
                helpers = [Helper(home) for _ in range(count)]
                try:
                    for helper in helpers:
                        helper.await_serving()
                    names = {}
                    for n, helper in enumerate(helpers):
                        names[n] = "First %d.%d" % (round, n)
                        helper.send("u", "contacts.upsert", {"given_name": names[n]})
                    written = {}
                    for n, helper in enumerate(helpers):
                        line = read_answers(helper, ["u"])["u"]
                        if "result" in line:
                            written[line["result"]["id"]] = names[n]
                        else:
                            failed.append(line["error"])
                finally:
                    for helper in helpers:
                        helper.stop()
                served += len(written)
                rows = contact_rows(home)
                self.assertEqual({i: rows.get(i, {}).get("given") for i in written}, written)
        print("fresh helpers setting up one store: %d first writes served, %d failed" % (served, len(failed)),
              file=sys.stderr)
        self.assertEqual(failed, [])

    def test_another_programs_database_in_the_stores_new_file_gets_nothing_of_the_store(self):
        theirs_first, ours_first, added, switched, served = 0, 0, [], 0, []
        for round in range(30):
            with PrivateHome() as home:
                grant(home)
                path = home.path(CONTACTS)
                errors = []

                def their_program():
                    # Waits for the file the helper makes, then makes it a WAL database of its own.
                    deadline = time.monotonic() + 15
                    while not os.path.exists(path):
                        if time.monotonic() > deadline:
                            errors.append("the store's file never appeared")
                            return
                    try:
                        other = sqlite3.connect(path, timeout=5, isolation_level=None)
                        other.execute("PRAGMA journal_mode=WAL").fetchone()
                        other.execute("CREATE TABLE IF NOT EXISTS notes (body TEXT)")
                        other.execute("INSERT INTO notes VALUES ('theirs')")
                        other.close()
                    except sqlite3.Error as e:
                        errors.append(str(e))

                with Helper(home) as helper:
                    helper.await_serving()
                    program = threading.Thread(target=their_program)
                    program.start()
                    line = helper.answer("u", "contacts.upsert", {"given_name": "Ours"}, timeout=15)
                    program.join()
                self.assertEqual(errors, [])
                journal = journal_of(path)
                names = schema_names(path)
                self.assertIn("notes", names)
                if names[0] == "notes":
                    theirs_first += 1
                    if names != ["notes"]:
                        added.append(names)
                    if journal != "wal":
                        switched += 1
                    if "error" not in line:
                        served.append(line)
                else:
                    ours_first += 1
                    self.assertIn("result", line, line)
                    self.assertEqual(contact_rows(home)[line["result"]["id"]]["given"], "Ours")
                db = sqlite3.connect(path)
                self.assertEqual(db.execute("SELECT body FROM notes").fetchall(), [("theirs",)])
                db.close()
        print("another program's database in the new file: theirs first in %d rounds (the store's tables added in "
              "%d, switched to another journal in %d, a write answered ok in %d), the store first in %d"
              % (theirs_first, len(added), switched, len(served), ours_first), file=sys.stderr)
        self.assertEqual(added, [], "the store's tables were added to their database")
        self.assertEqual(switched, 0, "their database was switched to another journal")
        self.assertEqual(served, [])

if __name__ == "__main__":
    unittest.main()
