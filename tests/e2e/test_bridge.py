"""The helper's side of the bridge with the real programs: a registered fake app starts the
helper, registered fake browsers start the real host, and signed scripted clients misbehave.
Every event and answer of the bridge operations is checked as the exact line the app reads."""
import json
import os
import shutil
import signal
import socket
import stat
import struct
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures"))
from common import HELPER, HOST, Helper, PrivateHome  # noqa: E402
from host_harness import LAUNCHER, ORIGIN, SETTINGS, SOCKET_SUFFIX, TEAM, sign, start_launched  # noqa: E402

CHROME_TEAM = "EQHXZ8M8AV"
PYTHON = "/usr/bin/python3.11" if os.path.exists("/usr/bin/python3.11") else "/usr/bin/python3"
HELLO = {"t": "host", "v": 1, "origin": ORIGIN,
         "parent": {"bundleId": "com.google.Chrome", "teamId": CHROME_TEAM, "pid": 1}}

# A bridge client run by a signed copy of the interpreter: connects, sends the frames given as
# JSON texts on the command line, then prints "ended" when the helper ends the stream.
CLIENT = r'''
import socket, struct, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.connect(sys.argv[1])
for body in sys.argv[2:]:
    data = body.encode()
    s.sendall(struct.pack("=I", len(data)) + data)
print("connected", flush=True)
while s.recv(65536):
    pass
print("ended", flush=True)
'''


def wire(value):
    """An output line as the helper writes it: sorted keys, compact, "/" written as "\\/"."""
    return json.dumps(value, sort_keys=True, separators=(",", ":"), ensure_ascii=False).replace("/", "\\/")


def event(id, value):
    return wire({"event": value, "id": id})


def result(id, value):
    return wire({"id": id, "ok": True, "result": value})


def failure(id, code, message):
    return wire({"error": {"code": code, "message": message}, "id": id, "ok": False})


def frame_event(id, conn, raw):
    return '{"event":{"conn":"%s","frame":%s,"kind":"frame"},"id":"%s"}' % (conn, raw, id)


def sized_request(size):
    """A "req" frame object whose serialised text (keys sorted, compact) is `size` bytes."""
    frame = {"args": {"s": ""}, "id": 9, "op": "fill", "t": "req"}
    overhead = len(json.dumps(frame, separators=(",", ":")))
    frame["args"]["s"] = "x" * (size - overhead)
    return frame


class App:
    """The assistant app: a registered launcher holding the helper's pipes; lines both ways."""

    def __init__(self, world, launcher):
        self.stream = start_launched(world.home.root, [HELPER], launcher=launcher)

    @property
    def launcher_pid(self):
        return self.stream.proc.pid

    def helper_pid(self):
        for _ in range(200):
            path = "/proc/%d/task/%d/children" % (self.launcher_pid, self.launcher_pid)
            with open(path) as f:
                children = f.read().split()
            if children:
                return int(children[0])
            time.sleep(0.01)
        raise AssertionError("the helper did not start")

    def send(self, id, op, args=None):
        line = json.dumps({"id": id, "op": op, "args": args if args is not None else {}})
        self.stream.proc.stdin.write(line.encode() + b"\n")
        self.stream.proc.stdin.flush()

    def line(self, timeout=10.0):
        """The next output line, or None at the end of output."""
        deadline = time.monotonic() + timeout
        while b"\n" not in self.stream.buffer:
            if not self.stream._fill(len(self.stream.buffer) + 1, deadline):
                return None
        line, self.stream.buffer = self.stream.buffer.split(b"\n", 1)
        return line.decode()

    def nothing_within(self, seconds):
        return b"\n" not in self.stream.buffer and self.stream.nothing_within(seconds)

    def close_input(self):
        self.stream.close_input()

    def stop(self):
        self.stream.stop()


class World:
    """One private home with the programs registered in its signature registry."""

    def __init__(self):
        self.home = PrivateHome()
        self.socket = self.home.path(SOCKET_SUFFIX)
        self.processes = []
        os.makedirs(self.home.path("programs"))
        self.app = self.copy(LAUNCHER, "app", SETTINGS["VANTLE_APP_BUNDLE_ID"], TEAM)
        self.chrome = self.copy(LAUNCHER, "chrome", "com.google.Chrome", CHROME_TEAM)
        self.client = self.copy(PYTHON, "client", SETTINGS.get("VANTLE_HOST_BUNDLE_ID", "ai.vantle.browser-host"), TEAM)
        sign(self.home.root, HELPER, SETTINGS["VANTLE_HELPER_BUNDLE_ID"], TEAM)
        sign(self.home.root, HOST, SETTINGS.get("VANTLE_HOST_BUNDLE_ID", "ai.vantle.browser-host"), TEAM)

    def copy(self, program, name, identifier, team):
        """A copy of `program` with its own digest, registered under `identifier` and `team`."""
        path = self.home.path("programs", name)
        shutil.copy(program, path)
        with open(path, "ab") as f:
            f.write(b"\0" + name.encode())
        sign(self.home.root, path, identifier, team)
        return path

    def start_app(self):
        app = App(self, self.app)
        self.processes.append(app)
        return app

    def start_browser(self):
        browser = start_launched(self.home.root, [HOST, ORIGIN], launcher=self.chrome)
        self.processes.append(browser)
        return browser

    def start_client(self, *frames, signed=True):
        program = self.client if signed else PYTHON
        proc = subprocess.Popen([program, "-c", CLIENT, self.socket, *[json.dumps(f) for f in frames]],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.processes.append(proc)
        assert proc.stdout.readline().strip() == "connected"
        return proc

    def close(self):
        for p in self.processes:
            if isinstance(p, subprocess.Popen):
                if p.poll() is None:
                    p.kill()
                p.wait()
                p.stdout.close()
            else:
                p.stop()
        self.home.close()


def ended(client, timeout=10):
    return client.stdout.readline().strip() == "ended"


class BridgeTest(unittest.TestCase):
    def setUp(self):
        self.world = World()

    def tearDown(self):
        self.world.close()

    def expect(self, app, *lines, timeout=10.0):
        for expected in lines:
            self.assertEqual(app.line(timeout), expected, (app.stream.log(), app.stream.proc.poll()))

    def listen(self, app, id="L"):
        app.send(id, "bridge.listen")
        self.expect(app, event(id, {"kind": "listening"}))

    def open_browser(self, app, conn, id="L"):
        browser = self.world.start_browser()
        parent = {"bundleId": "com.google.Chrome", "pid": browser.proc.pid, "teamId": CHROME_TEAM}
        self.expect(app, event(id, {"conn": conn, "kind": "open", "origin": ORIGIN, "parent": parent}))
        return browser

    def test_the_app_and_the_browser_talk_through_the_bridge(self):
        app = self.world.start_app()
        self.listen(app)
        folder = os.path.dirname(self.world.socket)
        self.assertEqual(stat.S_IMODE(os.lstat(folder).st_mode), 0o700)
        self.assertTrue(stat.S_ISSOCK(os.lstat(self.world.socket).st_mode))
        self.assertEqual(stat.S_IMODE(os.lstat(self.world.socket).st_mode), 0o600)
        self.assertEqual(stat.S_IMODE(os.lstat(self.world.socket + ".lock").st_mode), 0o600)

        browser = self.open_browser(app, "c1")
        # The extension's frames reach the app spliced in unparsed ("/" stays as it came).
        browser.send('{"t":"hello","ext":"1.0/x"}')
        browser.send('{"t":"req","id":1}')  # dropped by the host
        browser.send('{"t":"evt",\r\n"e":"tab/open"}')
        self.expect(app, frame_event("L", "c1", '{"t":"hello","ext":"1.0/x"}'),
                    frame_event("L", "c1", '{"t":"evt","e":"tab/open"}'))

        # The app's requests reach the browser, up to exactly 1,000,000 bytes.
        app.send("s1", "bridge.send", {"conn": "c1", "frame": {"t": "req", "id": 1, "op": "tabs/list", "args": {}}})
        self.assertEqual(browser.read_frame(), b'{"args":{},"id":1,"op":"tabs/list","t":"req"}')
        self.expect(app, result("s1", {"sent": True}))
        app.send("s2", "bridge.send", {"conn": "c1", "frame": sized_request(1_000_000)})
        body = browser.read_frame()
        self.assertEqual(len(body), 1_000_000)
        self.expect(app, result("s2", {"sent": True}))
        app.send("s3", "bridge.send", {"conn": "c1", "frame": sized_request(1_000_001)})
        self.expect(app, failure("s3", "too_large", "That request is larger than the browser accepts."))
        app.send("s4", "bridge.send", {"conn": "c9", "frame": {"t": "req", "id": 1, "op": "x", "args": {}}})
        self.expect(app, failure("s4", "not_found", "That browser connection is not open."))

        # An unsigned client is refused and drained; a repeat from the same process is not reported again.
        stranger = self.world.start_client(HELLO, signed=False)
        self.expect(app, event("L", {"kind": "refused", "reason": "its client is not Vantle's signed browser host"}))
        self.assertTrue(ended(stranger))

        # The app closes c1; the host then ends.
        app.send("x1", "bridge.close", {"conn": "c1"})
        self.expect(app, event("L", {"conn": "c1", "kind": "close", "reason": "app"}), result("x1", {"closed": True}))
        self.assertEqual(browser.wait(), 0)
        app.send("x2", "bridge.close", {"conn": "c1"})
        self.expect(app, result("x2", {"closed": False}))

        # The browser closes c2; stop closes c3 and answers the listen request last.
        second = self.open_browser(app, "c2")
        second.close_input()
        self.expect(app, event("L", {"conn": "c2", "kind": "close", "reason": "host"}))
        third = self.open_browser(app, "c3")
        app.send("st", "bridge.stop")
        self.expect(app, event("L", {"conn": "c3", "kind": "close", "reason": "stopped"}),
                    result("st", {"stopped": True}), result("L", {"ended": "stop"}))
        self.assertEqual(third.wait(), 0)
        self.assertFalse(os.path.exists(self.world.socket))
        self.assertTrue(os.path.exists(self.world.socket + ".lock"))
        app.send("st2", "bridge.stop")
        self.expect(app, result("st2", {"stopped": True}))
        app.send("x3", "bridge.send", {"conn": "c3", "frame": {"t": "req", "id": 1, "op": "x", "args": {}}})
        self.expect(app, failure("x3", "not_found", "That browser connection is not open."))

    def test_refused_clients(self):
        app = self.world.start_app()
        self.listen(app)
        wrong = dict(HELLO, v=2)
        client = self.world.start_client(wrong)
        self.expect(app, event("L", {"kind": "refused",
                                     "reason": "its client speaks another version of the bridge protocol"}))
        self.assertTrue(ended(client))

        started = time.monotonic()
        silent = self.world.start_client()
        self.expect(app, event("L", {"kind": "refused", "reason": "its client sent no hello"}), timeout=8)
        self.assertGreater(time.monotonic() - started, 4.5)
        self.assertTrue(ended(silent))

        # The refused clients used up c1 and c2: ids are never reused within a session.
        clients = [self.world.start_client(HELLO) for _ in range(16)]
        for n in range(3, 19):
            line = json.loads(app.line())
            self.assertEqual((line["event"]["kind"], line["event"]["conn"]), ("open", "c%d" % n))
        seventeenth = self.world.start_client(HELLO)
        self.expect(app, event("L", {"kind": "refused", "reason": "it has as many connections as it takes"}))
        self.assertTrue(ended(seventeenth))
        app.send("st", "bridge.stop")
        order = ["c1%d" % n for n in range(9)] + ["c%d" % n for n in range(3, 10)]  # text order: c10 before c3
        self.expect(app, *[event("L", {"conn": c, "kind": "close", "reason": "stopped"}) for c in order])
        self.expect(app, result("st", {"stopped": True}), result("L", {"ended": "stop"}))
        self.assertTrue(all(ended(c) for c in clients))

    def test_one_listener_per_person_and_a_stale_socket(self):
        first = self.world.start_app()
        self.listen(first)
        second = self.world.start_app()
        started = time.monotonic()
        second.send("L2", "bridge.listen")
        self.expect(second, failure("L2", "busy", "Another browser bridge is listening for this person."))
        self.assertGreater(time.monotonic() - started, 1.9)
        os.kill(first.helper_pid(), signal.SIGKILL)
        self.assertEqual(first.stream.wait(), 128 + signal.SIGKILL)
        self.assertTrue(stat.S_ISSOCK(os.lstat(self.world.socket).st_mode))  # left behind by the killed helper
        self.listen(second, "L3")
        self.open_browser(second, "c1", "L3")

    def test_end_of_input_and_sigterm_end_the_session(self):
        app = self.world.start_app()
        self.listen(app)
        self.open_browser(app, "c1")
        app.close_input()
        self.expect(app, event("L", {"conn": "c1", "kind": "close", "reason": "stopped"}),
                    result("L", {"ended": "input_closed"}))
        self.assertEqual(app.stream.wait(), 0)

        app = self.world.start_app()
        self.listen(app)
        os.kill(app.helper_pid(), signal.SIGTERM)
        self.expect(app, result("L", {"ended": "input_closed"}))
        self.assertEqual(app.stream.wait(), 0)

    def test_only_the_app_that_started_the_helper_may_listen(self):
        self.world.home.write_json(".vantle-platform/desktop/apps.json", {
            "installed": [
                {"bundleId": "org.chromium.Chromium", "name": "Chromium", "path": "/Applications/Chromium.app"},
                {"bundleId": "com.google.Chrome", "name": "Google Chrome", "path": "/Applications/Google Chrome.app",
                 "version": "131.0.1"},
                {"bundleId": "com.brave.Browser", "name": "Brave", "path": "/Users/me/.Trash/Brave Browser.app"},
            ],
            "handlers": {"https": "/Applications/Chromium.app"}})
        with Helper(home=self.world.home) as helper:  # started by this unsigned test, not the app
            helper.send("L", "bridge.listen")
            self.assertEqual(helper.read_line().decode(), failure(
                "L", "unavailable", "The browser bridge runs only for the Vantle app that started it."))
            helper.send("b", "browsers.installed")
            self.assertEqual(helper.read_line().decode(), result("b", {
                "browsers": [{"bundleId": "com.google.Chrome", "kind": "chrome", "version": "131.0.1"},
                             {"bundleId": "org.chromium.Chromium", "kind": "chromium", "version": None}],
                "defaultBundleId": "org.chromium.Chromium"}))
        self.assertFalse(os.path.exists(self.world.socket))


if __name__ == "__main__":
    unittest.main()
