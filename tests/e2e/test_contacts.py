"""Contacts on a seeded address book: every operation's answer, change streams fed by another
process, a snapshot stopped mid-way, a damaged store, and a helper killed during writes."""
import json
import os
import shutil
import signal
import sqlite3
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from common import HELPER, Helper, PrivateHome  # noqa: E402
from stores import (CONTACTS, CONTACTS_SCHEMA, answer_while_pinging, contact_rows, grant, knobs, phone, seed_contacts,  # noqa: E402
                    unusable_store)

ANN = {"id": "ann", "given": "Ann", "family": "Lee", "organization": "Acme", "job_title": "Pilot",
       "phones": [phone("(415) 555-0100", "mobile")], "emails": [phone("Ann@Example.com", "work")], "note": "keep me"}
BOB = {"id": "bob", "given": "Bob", "family": "Álvarez", "emails": [phone("bob@example.com")]}
ORG = {"id": "org", "organization": "Zeta Corp", "phones": [phone("12345")]}
ANNE = {"id": "anne", "given": "Anne", "family": "Lee"}


def ann_object():
    return {"id": "ann", "name": "Ann Lee", "given": "Ann", "family": "Lee", "organization": "Acme",
            "jobTitle": "Pilot", "phones": [phone("(415) 555-0100", "mobile")],
            "emails": [phone("Ann@Example.com", "work")]}


class Contacts(unittest.TestCase):
    def setUp(self):
        self.home = PrivateHome()
        grant(self.home)
        seed_contacts(self.home, [ORG, ANNE, BOB, ANN])
        self.helper = Helper(self.home)
        self.count = 0

    def tearDown(self):
        self.helper.stop()
        self.home.close()

    def call(self, op, args=None, timeout=15.0):
        self.count += 1
        line = self.helper.answer("r%d" % self.count, op, args, timeout)
        return line.get("result", line.get("error"))

    def ids(self, answer):
        return [c["id"] for c in answer["contacts"]]

    def test_search_and_by_name(self):
        # Family name first (Álvarez, Lee Ann, Lee Anne, then the organisation's own name).
        self.assertEqual(self.call("contacts.search", {"query": "e"})["contacts"][0]["id"], "bob")
        cases = [
            ({"query": "ANN"}, ["ann", "anne"]),
            ({"query": "alvarez"}, ["bob"]),
            ({"query": "acme"}, ["ann"]),
            ({"query": "pilot"}, []),                 # the job title is not searched
            ({"query": "4155550100"}, ["ann"]),       # both sides normalise to +14155550100
            ({"query": "ann@example"}, ["ann"]),
            ({"query": "e", "limit": 1}, ["bob"]),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                self.assertEqual(self.ids(self.call("contacts.search", args)), expected)
        self.assertEqual(self.call("contacts.search", {"query": "ann lee", "limit": 1})["contacts"], [ann_object()])
        for name, expected in [("ann lee", ["ann"]), ("lee", ["ann", "anne"]), ("lee ann", []), ("--", []),
                               ("zeta", ["org"])]:
            with self.subTest(name=name):
                self.assertEqual(self.ids(self.call("contacts.byName", {"name": name})), expected)

    def test_given_name_order_and_permission(self):
        knobs(self.home, {"contacts": {"sortOrder": "givenName"}})
        self.assertEqual(self.ids(self.call("contacts.search", {"query": "e"})), ["ann", "anne", "bob", "org"])
        grant(self.home, contacts=2)
        denied = {"code": "os_permission", "message": "This operation needs permission in System Settings."}
        self.assertEqual(self.call("contacts.search", {"query": "ann"}), denied)
        self.assertEqual(self.call("contacts.snapshot", {"runId": "s"}), denied)
        # Argument errors come before the permission on search.
        self.assertEqual(self.call("contacts.search", {"query": "a", "limit": 51})["code"], "bad_input")

    def test_handles(self):
        answer = self.call("contacts.byHandles", {"handles": ["+14155550100", "ann@example.com", "(415) 555-0100",
                                                              "12345", "bob@example.com", "nobody@x.io"]})
        self.assertEqual(answer, {"names": {"+14155550100": "Ann Lee", "ann@example.com": "Ann Lee",
                                            "12345": "Zeta Corp", "bob@example.com": "Bob Álvarez"}})
        seed_contacts(self.home, [{"id": "dup", "given": "Other", "phones": [phone("415 555 0100")]}])
        self.assertEqual(self.call("contacts.byHandles", {"handles": ["+14155550100"]}), {"names": {}})
        self.assertEqual(self.call("contacts.byHandlesStop", {"runId": "none"}), {"stopped": True})

    def test_snapshot_and_its_stop(self):
        answer = self.call("contacts.snapshot", {"runId": "s1"})
        self.assertFalse(answer["truncated"])
        self.assertEqual([c["id"] for c in answer["cards"]], ["bob", "ann", "anne", "org"])
        self.assertEqual(answer["cards"][1], {"id": "ann", "given": "Ann", "family": "Lee", "organization": "Acme",
                                              "jobTitle": "Pilot", "phones": ["(415) 555-0100"],
                                              "emails": ["Ann@Example.com"]})
        self.assertEqual(self.call("contacts.snapshotStop", {"runId": "none"}), {"stopped": True})

    def test_upsert_and_restore(self):
        created = self.call("contacts.upsert", {"given_name": "Cy", "phones": [phone("555 0101", "home")]})
        self.assertIsNone(created["before"])
        row = contact_rows(self.home)[created["id"]]
        self.assertEqual((row["given"], row["family"]), ("Cy", ""))

        changed = self.call("contacts.upsert", {"id": "ann", "family_name": "Lane", "phones": []})
        self.assertEqual(changed, {"id": "ann", "before": ann_object()})
        row = contact_rows(self.home)["ann"]
        self.assertEqual((row["family"], row["given"], row["phones"], row["note"]), ("Lane", "Ann", "[]", "keep me"))

        refusals = [
            ({"id": "nobody", "note": ""}, "not_found"),
            ({"id": "ann", "note": ""}, "not_supported"),
            ({"phones": [phone("1" * 41)]}, "bad_input"),
            ({"phones": [phone("1")] * 11}, "bad_input"),
            ({"emails": [phone("a" * 255)]}, "bad_input"),
        ]
        for args, code in refusals:
            with self.subTest(args=str(args)[:50]):
                self.assertEqual(self.call("contacts.upsert", args)["code"], code)
        self.assertEqual(contact_rows(self.home)["ann"]["family"], "Lane")

        self.assertEqual(self.call("contacts.restore", {"id": "ann", "before": changed["before"]}), {"id": "ann"})
        row = contact_rows(self.home)["ann"]
        self.assertEqual((row["family"], row["note"]), ("Lee", "keep me"))
        self.assertEqual(self.call("contacts.search", {"query": "ann lee", "limit": 1})["contacts"], [ann_object()])
        long = {"id": "ann", "given": "x" * 5000, "family": "", "organization": "", "jobTitle": "",
                "phones": [phone("9" * 4000, "l" * 4000)], "emails": []}
        self.assertEqual(self.call("contacts.restore", {"id": "ann", "before": long}), {"id": "ann"})
        self.assertEqual(contact_rows(self.home)["ann"]["given"], "x" * 5000)

        self.assertEqual(self.call("contacts.restore", {"id": created["id"], "before": None}), {"id": created["id"]})
        self.assertNotIn(created["id"], contact_rows(self.home))
        self.assertEqual(self.call("contacts.restore", {"id": created["id"], "before": None})["code"], "not_found")

    def test_change_from_another_process_settles_into_one_event(self):
        self.helper.send("w1", "contacts.changes", {"streamId": "a"})
        self.helper.send("w2", "contacts.changes", {"streamId": "b"})
        self.assertEqual(self.call("contacts.changes", {"streamId": "a"}),
                         {"code": "busy", "message": "That contacts change stream is already open."})
        time.sleep(0.3)
        db = sqlite3.connect(self.home.path(CONTACTS))
        for name in ("One", "Two", "Three"):
            with db:
                db.execute("UPDATE contacts SET given = ? WHERE id = 'bob'", (name,))
            time.sleep(0.3)
        db.close()
        started = time.monotonic()
        events = [self.helper.read_json(timeout=10), self.helper.read_json(timeout=10)]
        self.assertGreater(time.monotonic() - started, 1.2)  # 2 s after the last change
        self.assertEqual(sorted(e["id"] for e in events), ["w1", "w2"])
        self.assertTrue(all(e["event"] == {"kind": "changed"} for e in events))
        self.helper.send("s", "contacts.changesStop", {"streamId": "a"})
        answers = {}
        for _ in range(2):
            line = self.helper.read_json()
            answers[line["id"]] = line["result"]
        self.assertEqual(answers, {"s": {"stopped": True}, "w1": {"ended": "stopped", "events": 1}})
        # The helper's own save reaches the other stream as well.
        self.call("contacts.upsert", {"id": "bob", "given_name": "Rob"})
        line = self.helper.read_json(timeout=10)
        self.assertEqual((line["id"], line["event"]), ("w2", {"kind": "changed"}))

    def next_event(self, stream):
        line = self.helper.read_json(timeout=10)
        self.assertEqual((line["id"], line["event"]), (stream, {"kind": "changed"}))

    def commit(self, given):
        db = sqlite3.connect(self.home.path(CONTACTS), timeout=10)
        with db:
            db.execute("UPDATE contacts SET given = ? WHERE id = 'bob'", (given,))
        db.close()

    def test_stream_follows_the_contacts_folder_when_it_is_replaced(self):
        self.helper.send("w", "contacts.changes", {"streamId": "w"})
        # The stream is watching once a commit gives an event; a commit made before that may give none.
        for attempt in range(3):
            self.commit("Probe %d" % attempt)
            try:
                self.next_event("w")
                break
            except TimeoutError:
                continue
        else:
            self.fail("the stream never told of a commit")
        folder = os.path.dirname(self.home.path(CONTACTS))
        fresh = folder + "-new"

        def remove_and_make_again():
            shutil.rmtree(folder)
            seed_contacts(self.home, [BOB])

        def move_a_new_one_in():
            os.rename(folder, folder + "-old")
            os.makedirs(fresh, mode=0o700)
            db = sqlite3.connect(os.path.join(fresh, os.path.basename(CONTACTS)))
            with db:
                db.executescript(CONTACTS_SCHEMA + "INSERT INTO contacts (id) VALUES ('bob');")
            db.close()
            os.rename(fresh, folder)

        for replace in (remove_and_make_again, move_a_new_one_in):
            with self.subTest(replace.__name__):
                replace()
                self.next_event("w")  # the store was replaced
                self.commit("After " + replace.__name__)
                self.next_event("w")
        self.helper.send("s", "contacts.changesStop", {"streamId": "w"})
        answers = {line["id"]: line["result"] for line in (self.helper.read_json(), self.helper.read_json())}
        self.assertEqual(answers["w"], {"ended": "stopped", "events": 5})  # one for each burst, none more


class DamagedStores(unittest.TestCase):
    def test_a_foreign_or_damaged_database_is_never_changed(self):
        # A file that is not a database, or one the sqlite3 tool made (rollback journal) that is
        # damaged past its first page, belongs to another program, or has a table of the store's
        # name with other columns: every call fails, and neither its bytes nor its journal mode
        # change.
        for kind in ("garbage", "damaged", "foreign", "unlike"):
            with self.subTest(kind), PrivateHome() as home:
                grant(home)
                before = unusable_store(home, CONTACTS, CONTACTS_SCHEMA, "contacts", kind)
                with Helper(home) as helper:
                    for i, (op, args) in enumerate([("contacts.search", {"query": "a"}),
                                                    ("contacts.upsert", {"given_name": "New"}),
                                                    ("contacts.snapshot", {"runId": "r"}),
                                                    ("contacts.byHandles", {"handles": []})]):
                        self.assertEqual(helper.answer("d%d" % i, op, args)["error"]["code"], "helper_failed", op)
                path = home.path(CONTACTS)
                with open(path, "rb") as f:
                    self.assertTrue(f.read() == before, "the file changed")
                self.assertEqual(sorted(os.listdir(os.path.dirname(path))), ["contacts.db"])

    def test_without_sqlite_no_store_is_made(self):
        # A library of that name that cannot be loaded: every store call fails, and nothing is
        # left of the stores, neither files nor their folders.
        with PrivateHome() as home, tempfile.TemporaryDirectory() as libraries:
            with open(os.path.join(libraries, "libsqlite3.so.0"), "w") as f:
                f.write("not a library")
            grant(home)
            with Helper(home, cmd=["env", "LD_LIBRARY_PATH=" + libraries, HELPER]) as helper:
                for i, (op, args) in enumerate([("contacts.search", {"query": "a"}),
                                                ("contacts.upsert", {"given_name": "New"}),
                                                ("calendar.list", {})]):
                    self.assertEqual(helper.answer("n%d" % i, op, args)["error"]["code"], "helper_failed", op)
            self.assertEqual(sorted(os.listdir(home.path(".vantle-platform"))), ["desktop"])

    def test_kill_during_a_burst_of_upserts_keeps_every_answered_write(self):
        with PrivateHome() as home:
            grant(home)
            seed_contacts(home, [])
            helper = Helper(home)
            try:
                for i in range(200):
                    helper.send("u%d" % i, "contacts.upsert", {"given_name": "n%d" % i})
                answered = {}
                while len(answered) < 60:
                    line = helper.read_json()
                    answered[line["result"]["id"]] = line["id"]
                helper.proc.send_signal(signal.SIGKILL)
                helper.wait()
            finally:
                helper.stop()
            db = sqlite3.connect(home.path(CONTACTS))
            self.assertEqual(db.execute("PRAGMA integrity_check").fetchone()[0], "ok")
            rows = dict(db.execute("SELECT id, given FROM contacts").fetchall())
            db.close()
            for identifier, request in answered.items():
                self.assertEqual(rows.get(identifier), "n" + request[1:])


class LargeRows(unittest.TestCase):
    def test_an_answer_stays_within_its_budget_and_other_requests_go_on(self):
        # Another program wrote contacts whose given names take 4 MiB: each one's object (the name
        # twice) is past the 6,000,000-byte budget, so a search ends at the first of them, and a
        # later small match ("Lee Zed") is not reached.
        with PrivateHome() as home:
            grant(home)
            big = [{"id": "big%d" % i, "given": "G%d" % i + "g" * (4 << 20), "family": "Lee"} for i in range(8)]
            seed_contacts(home, [{"id": "ann", "given": "Ann", "family": "Lee"}, *big,
                                 {"id": "zed", "given": "Zed", "family": "Lee"},
                                 {"id": "bo", "given": "Bo", "family": "Lee", "organization": "x" * 2_000_000}])
            with Helper(home) as helper:
                line, slowest = answer_while_pinging(helper, "contacts.search", {"query": "lee", "limit": 50})
                self.assertLess(len(line), 6_000_100)
                self.assertEqual([c["id"] for c in json.loads(line)["result"]["contacts"]], ["ann", "bo"])
                # The round trip includes reading the answer on a loaded machine; a blocked main
                # thread took 24 s.
                self.assertLess(slowest, 3.0)
                names = helper.answer("h", "contacts.byName", {"name": "Lee"}, 60)["result"]["contacts"]
                self.assertEqual([c["id"] for c in names], ["ann", "bo"])


if __name__ == "__main__":
    unittest.main()
