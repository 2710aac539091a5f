"""The sign-in operations against a real keyring: a registered fake app starts the helper inside
a private session bus whose Secret Service daemon keeps its login keyring in a private home."""
import base64
import datetime
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures"))
from common import HELPER  # noqa: E402
from host_harness import CODESIGN, environment, isolated  # noqa: E402
from keyring import LOGIN, KeyringWorld  # noqa: E402

ORG = "0f8e5c1a-2b3c-4d5e-8f90-a1b2c3d4e5f6"
MEMBER = "11111111-2222-4333-8444-555555555555"
OTHER = "99999999-2222-4333-8444-555555555555"
# Not UTF-8, with a NUL inside: the keyring must keep the bytes exactly.
PASSWORD = b"\xff\x00\x80pw-" + b"Zq7-unique-secret" + b"\xfe"
UNAVAILABLE = {"code": "unavailable", "message": "The keychain is not available to the Mac helper."}
# How long a sign-in call may take while the keyring does not answer: its 10 s, and some slack.
BOUND = 11.5


def b64(data):
    if isinstance(data, str):
        data = data.encode()
    return base64.b64encode(data).decode()


def place(host="example.com", port=443, scheme="https", member=MEMBER):
    return {"org": ORG, "member": member, "scheme": scheme, "host": host, "port": port}


def save_args(account, password, site, **where):
    return dict(place(**where), account=b64(account), password=b64(password), site=site)


def helper_pid(root):
    """The helper process below `root` (it runs under the app, inside the namespace's session)."""
    found, helpers = {root}, []
    for _ in range(4):
        for entry in os.listdir("/proc"):
            try:
                with open("/proc/%s/stat" % entry) as f:
                    name, rest = f.read().rsplit(")", 1)
            except (OSError, ValueError):
                continue
            if int(rest.split()[1]) in found:
                found.add(int(entry))
                if name.partition("(")[2].startswith("vantle-mac-hel"):
                    helpers.append(int(entry))
    assert len(set(helpers)) == 1, helpers
    return helpers[0]


def mapped_files(pid):
    with open("/proc/%d/maps" % pid) as f:
        return {os.path.basename(line.split()[5]) for line in f if len(line.split()) > 5}


def every_request():
    return [("signins.save", save_args("eve", b"other-secret", "Example")),
            ("signins.read", place()),
            ("signins.delete", dict(place(), account=b64("ann"))),
            ("signins.delete", place()),
            ("signins.deleteAll", {"org": ORG, "member": MEMBER}),
            ("signins.places", {"org": ORG, "member": MEMBER})]


class SigninsTest(unittest.TestCase):
    def setUp(self):
        self.world = KeyringWorld()
        self.logs = []
        self.answers = []

    def tearDown(self):
        for session in self.world.sessions:
            session.stop()
            self.logs += session.stream.log()
        self.world.close()

    def ok(self, session, op, args, id="r", timeout=30.0):
        answer = session.answer(id, op, args, timeout)
        self.answers.append(answer)
        self.assertTrue(answer.get("ok"), answer)
        return answer["result"]

    def failure(self, session, op, args, id="r"):
        answer = session.answer(id, op, args)
        self.answers.append(answer)
        self.assertFalse(answer.get("ok"), answer)
        return answer["error"]

    def assert_no_secret_leaked(self):
        texts = [PASSWORD, b64(PASSWORD).encode(), b"Zq7-unique-secret"]
        for line in self.logs + [s for session in self.world.sessions for s in session.stream.log()]:
            for text in texts:
                self.assertNotIn(text, line.encode(errors="replace"))
        for answer in self.answers:
            if not answer.get("ok"):
                for text in texts:
                    self.assertNotIn(text, json.dumps(answer).encode())
        for folder, _, files in os.walk(self.world.home.root):
            for name in files:
                path = os.path.join(folder, name)
                if os.path.islink(path) or not os.path.isfile(path):
                    continue
                with open(path, "rb") as f:
                    content = f.read()
                for text in texts:
                    self.assertNotIn(text, content, path)

    def test_save_read_update_and_delete_in_the_login_keyring(self):
        session = self.world.start()
        self.assertEqual(self.ok(session, "signins.read", place()), {"entries": []})
        before = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
        self.assertEqual(self.ok(session, "signins.save", save_args("ann", PASSWORD, "Example")), {"saved": True})

        items = session.items(server="example.com")
        self.assertEqual(len(items), 1)
        item = items[0]
        self.assertEqual(item["label"], "Vantle: Example")
        expected = {"class": "internet_password", "security_domain": "vantle:%s:%s" % (ORG, MEMBER),
                    "server": "example.com", "protocol": "htps", "port": "443", "path": "/",
                    "authentication_type": "html_form", "account": "ann"}
        for key, value in expected.items():
            self.assertEqual(item.get("attribute." + key), value, item)

        entries = self.ok(session, "signins.read", place())["entries"]
        self.assertEqual(len(entries), 1)
        entry = entries[0]
        self.assertEqual((entry["account"], entry["password"], entry["site"]), (b64("ann"), b64(PASSWORD), "Example"))
        self.assertRegex(entry["savedAt"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$")
        saved = datetime.datetime.strptime(entry["savedAt"], "%Y-%m-%dT%H:%M:%S.%f%z")
        self.assertLessEqual(abs((saved - before).total_seconds()), 60)

        # Saving again updates the one item: new password and label.
        self.assertEqual(self.ok(session, "signins.save", save_args("ann", b"second", "Example Two")), {"saved": True})
        items = session.items(server="example.com")
        self.assertEqual([i["label"] for i in items], ["Vantle: Example Two"])
        entries = self.ok(session, "signins.read", place())["entries"]
        self.assertEqual([(e["password"], e["site"]) for e in entries], [(b64("second"), "Example Two")])

        self.ok(session, "signins.save", save_args("bob", "pw-bob", "Example"))
        self.ok(session, "signins.save", save_args("ann", "pw-local", "Local", host="localhost", port=8080,
                                                   scheme="http"))
        self.ok(session, "signins.save", save_args("ann", "pw-other", "Example", member=OTHER))
        self.assertEqual(len(self.ok(session, "signins.read", place())["entries"]), 2)

        self.assertEqual(self.ok(session, "signins.delete", dict(place(), account=b64("bob"))), {"deleted": 1})
        self.assertEqual(self.ok(session, "signins.delete", dict(place(), account=b64("bob"))), {"deleted": 0})
        self.assertEqual(self.ok(session, "signins.delete", place()), {"deleted": 1})
        self.assertEqual(self.ok(session, "signins.deleteAll", {"org": ORG, "member": MEMBER}), {"deleted": 1})
        self.assertEqual(self.ok(session, "signins.read", place(member=OTHER))["entries"][0]["password"],
                         b64("pw-other"))
        self.assertEqual(len(session.items(security_domain="vantle:%s:%s" % (ORG, MEMBER))), 0)
        self.assert_no_secret_leaked()

    def test_places_come_sorted_in_pages(self):
        session = self.world.start()
        session.use_memory_collection()
        count = 1_001
        requests = [save_args("user%04d" % i, "pw%d" % i, "Site") for i in range(count)]
        requests.append(save_args("zed", "pw", "Site", member=OTHER))
        # Sent 100 at a time: the store queues them and serves them one at a time.
        for start in range(0, len(requests), 100):
            batch = requests[start:start + 100]
            for i, args in enumerate(batch):
                session.send("s%d" % (start + i), "signins.save", args)
            for _ in batch:
                answer = json.loads(session.line(timeout=120))
                self.assertEqual(answer["result"], {"saved": True}, answer)

        first = self.ok(session, "signins.places", {"org": ORG, "member": MEMBER}, timeout=120)
        self.assertEqual((first["total"], first["next"], len(first["places"])), (count, 1000, 1000))
        self.assertEqual(first["places"][0], {"scheme": "https", "host": "example.com", "port": 443,
                                              "account": b64("user0000"), "site": "Site",
                                              "savedAt": first["places"][0]["savedAt"]})
        self.assertEqual([p["account"] for p in first["places"]], [b64("user%04d" % i) for i in range(1000)])
        last = self.ok(session, "signins.places", {"org": ORG, "member": MEMBER, "from": 1000}, timeout=120)
        self.assertEqual((last["total"], last["next"]), (count, None))
        self.assertEqual([p["account"] for p in last["places"]], [b64("user1000")])

        self.assertEqual(self.ok(session, "signins.deleteAll", {"org": ORG, "member": MEMBER}, timeout=300),
                         {"deleted": count})
        self.assertEqual(self.ok(session, "signins.places", {"org": ORG, "member": MEMBER}),
                         {"places": [], "total": 0, "next": None})
        self.assertEqual(len(self.ok(session, "signins.places", {"org": ORG, "member": OTHER})["places"]), 1)

    def test_places_and_reads_show_what_another_program_changed_between_calls(self):
        session = self.world.start()
        for account in ("ann", "bob", "cid"):
            self.ok(session, "signins.save", save_args(account, "pw-" + account, "Example"))
        members = {"org": ORG, "member": MEMBER}

        def sites():
            return {base64.b64decode(p["account"]).decode(): p["site"]
                    for p in self.ok(session, "signins.places", members)["places"]}

        def outside_item(account):
            found = session.bus_command("secret-tool", "search", "--all", "account", account, check=False)
            rel = re.search(rb"^\[(/\S+)\]$", found.stdout + found.stderr, re.M).group(1).decode()
            return LOGIN + rel

        self.assertEqual(sites(), {"ann": "Example", "bob": "Example", "cid": "Example"})
        # Each change is made by another program between two listings of the helper.
        attributes = ["class", "internet_password", "security_domain", "vantle:%s:%s" % (ORG, MEMBER),
                      "server", "example.com", "protocol", "htps", "port", "443", "path", "/",
                      "authentication_type", "html_form", "account", "dan"]
        session.bus_command("sh", "-c", 'printf pw-dan | secret-tool store --label="Vantle: Outside" "$@"', "sh",
                            *attributes)
        self.assertEqual(sites(), {"ann": "Example", "bob": "Example", "cid": "Example", "dan": "Outside"})
        session.bus_command("gdbus", "call", "--session", "--dest", "org.freedesktop.secrets", "--object-path",
                            outside_item("bob"), "--method", "org.freedesktop.DBus.Properties.Set",
                            "org.freedesktop.Secret.Item", "Label", '<"Vantle: Renamed">')
        self.assertEqual(sites(), {"ann": "Example", "bob": "Renamed", "cid": "Example", "dan": "Outside"})
        session.bus_command("secret-tool", "clear", "account", "ann")
        self.assertEqual(sites(), {"bob": "Renamed", "cid": "Example", "dan": "Outside"})
        entries = self.ok(session, "signins.read", place())["entries"]
        self.assertEqual(sorted((base64.b64decode(e["account"]), base64.b64decode(e["password"]), e["site"])
                                for e in entries),
                         [(b"bob", b"pw-bob", "Renamed"), (b"cid", b"pw-cid", "Example"), (b"dan", b"pw-dan", "Outside")])
        # The helper's own writes show at once too.
        self.ok(session, "signins.save", save_args("cid", "pw-new", "Again"))
        self.assertEqual(sites(), {"bob": "Renamed", "cid": "Again", "dan": "Outside"})
        self.assertEqual(self.ok(session, "signins.deleteAll", members), {"deleted": 3})
        self.assertEqual(sites(), {})

    def test_an_unsigned_parent_is_refused_and_touches_nothing(self):
        session = self.world.start()
        self.ok(session, "signins.save", save_args("ann", PASSWORD, "Example"))
        session.stop()
        subprocess.run(isolated([CODESIGN, "remove", self.world.app], self.world.home.root), check=True,
                       env=environment(), capture_output=True)

        session = self.world.start()
        for op, args in every_request():
            self.assertEqual(self.failure(session, op, args), UNAVAILABLE)
        items = session.items(server="example.com")
        self.assertEqual([(i["label"], i.get("attribute.account")) for i in items], [("Vantle: Example", "ann")])
        self.assert_no_secret_leaked()

    def test_a_locked_or_missing_keyring_is_unavailable(self):
        session = self.world.start()
        self.ok(session, "signins.save", save_args("ann", PASSWORD, "Example"))
        session.lock_login()
        for op, args in every_request():
            self.assertEqual(self.failure(session, op, args), UNAVAILABLE, op)
        session.stop()

        for kind in ("nobus", "bus"):
            session = self.world.start(kind)
            started = time.monotonic()
            self.assertEqual(self.failure(session, "signins.read", place()), UNAVAILABLE, kind)
            self.assertEqual(self.failure(session, "signins.save", save_args("bob", PASSWORD, "Example")),
                             UNAVAILABLE, kind)
            self.assertLess(time.monotonic() - started, 30)
            session.stop()
        self.assert_no_secret_leaked()

    def assert_unavailable_in_time(self, session, requests):
        """Sends `requests` (operation, arguments) at once: later ones wait on the keychain queue
        behind the first, and each must still answer "unavailable" within BOUND of being sent."""
        started = time.monotonic()
        for i, (op, args) in enumerate(requests):
            session.send("q%d" % i, op, args)
        for _ in requests:
            answer = json.loads(session.line(timeout=90))
            self.assertEqual(answer.get("error"), UNAVAILABLE, answer)
            self.assertLess(time.monotonic() - started, BOUND, answer["id"])

    def test_a_stopped_keyring_answers_within_the_bound_and_serves_again_once_resumed(self):
        session = self.world.start()
        keyring = session.keyring_pid()
        os.kill(keyring, signal.SIGSTOP)
        try:
            # The helper's first call has to connect to the stopped service.
            self.assert_unavailable_in_time(session, [("signins.read", place())])
            self.assert_unavailable_in_time(session, [("signins.save", save_args("ann", PASSWORD, "Example")),
                                                      ("signins.places", {"org": ORG, "member": MEMBER})])
        finally:
            os.kill(keyring, signal.SIGCONT)
        self.assertEqual(self.ok(session, "signins.save", save_args("ann", PASSWORD, "Example"), timeout=BOUND),
                         {"saved": True})

        # Stopped again while connected.
        os.kill(keyring, signal.SIGSTOP)
        try:
            self.assert_unavailable_in_time(session, [("signins.read", place()), ("signins.read", place())])
        finally:
            os.kill(keyring, signal.SIGCONT)
        entries = self.ok(session, "signins.read", place(), timeout=BOUND)["entries"]
        self.assertEqual([(e["account"], e["password"]) for e in entries], [(b64("ann"), b64(PASSWORD))])

    def test_the_first_call_after_the_keyring_restarts_is_served(self):
        session = self.world.start()
        self.ok(session, "signins.save", save_args("ann", PASSWORD, "Example"))
        members = {"org": ORG, "member": MEMBER}
        # Each call below is the first after a restart: a read with passwords, a save (an update),
        # a listing and a deletion.
        session.restart_keyring()
        entries = self.ok(session, "signins.read", place(), timeout=BOUND)["entries"]
        self.assertEqual([(e["account"], e["password"]) for e in entries], [(b64("ann"), b64(PASSWORD))])

        session.restart_keyring()
        self.assertEqual(self.ok(session, "signins.save", save_args("ann", "second", "Renamed"), timeout=BOUND),
                         {"saved": True})
        items = session.items(server="example.com")
        self.assertEqual([(i["label"], i["secret"]) for i in items], [("Vantle: Renamed", b"second")])

        session.restart_keyring()
        places = self.ok(session, "signins.places", members, timeout=BOUND)["places"]
        self.assertEqual([(p["account"], p["site"]) for p in places], [(b64("ann"), "Renamed")])

        session.restart_keyring()
        self.assertEqual(self.ok(session, "signins.deleteAll", members, timeout=BOUND), {"deleted": 1})
        self.assertEqual(session.items(server="example.com"), [])

        # Killed and not restarted: the new connection finds no keyring, or the locked one the bus
        # starts on demand, and the call still ends within its bound.
        session.stop_keyring()
        self.assert_unavailable_in_time(session, [("signins.read", place())])
        session.restart_keyring()
        self.assertEqual(self.ok(session, "signins.read", place(), timeout=BOUND), {"entries": []})

    def test_the_keychain_module_and_its_libraries_load_with_the_first_signin_call(self):
        session = self.world.start()
        self.assertIn("id", session.answer("up", "apps.list", {}))
        pid = helper_pid(session.stream.proc.pid)
        before = mapped_files(pid)
        self.assertIn("vantle-mac-helper", before)
        self.assertFalse([f for f in before if re.match(r"keychain\.so|libsecret|libglib|libgio", f)], before)

        self.assertEqual(self.ok(session, "signins.read", place()), {"entries": []})
        after = mapped_files(pid)
        for library in ("keychain.so", "libsecret-1.so", "libglib-2.0.so"):
            self.assertTrue([f for f in after if f.startswith(library)], library)

    def test_a_helper_without_its_keychain_module_answers_unavailable(self):
        # A copy of the helper with no module folder beside it: the same program, so still signed.
        folder = self.world.home.path("programs", "bin")
        os.makedirs(folder)
        helper = os.path.join(folder, "vantle-mac-helper")
        shutil.copy(HELPER, helper)
        session = self.world.start(helper=helper)
        for op, args in every_request():
            self.assertEqual(self.failure(session, op, args), UNAVAILABLE, op)
        # Still serving, and the keyring untouched.
        self.assertIn("id", session.answer("up", "apps.list", {}))
        self.assertEqual(session.items(server="example.com"), [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
