"""The real client: headless Chromium with the test extension (tests/fixtures/extension) starts
the real host, which connects to the real helper started by the registered fake app. One request
from the app is answered by the extension. The app, the helper, the browser and the host all run
in one private mount namespace, so they share the home folder and its socket."""
import json
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "fixtures"))
sys.path.insert(0, HERE)
from common import HELPER, HOST  # noqa: E402
from host_harness import SETTINGS, Stream, environment, sign  # noqa: E402
from test_bridge import App, World, event, result  # noqa: E402

CHROMIUM = "/usr/lib/chromium/chromium"
EXTENSION = os.path.join(HERE, "..", "fixtures", "extension")
EXTENSION_ID = "cfmkikemohaodiegdpojoniohmegpehc"  # from the manifest's key
ORIGIN = "chrome-extension://%s/" % EXTENSION_ID
HOST_NAME = "ai.vantle.browser_host"

# Inside the namespace: the private home over the real one, the browser in the background (its
# pid written down), then the fake app starting the helper in the foreground on our pipes.
SCRIPT = r'''
home="$1"; shift
mount --bind "$home" "$REAL_HOME" || exit 111
"$CHROMIUM" --headless=new --no-sandbox --disable-gpu --no-first-run --disable-background-networking \
  --disable-component-update --disable-sync --enable-logging=stderr --v=0 \
  --user-data-dir="$home/profile" --load-extension="$EXTENSION" about:blank >"$home/browser.log" 2>&1 &
echo $! > "$home/browser.pid"
exec "$@"
'''


# A developer's machine may lack the browser; CI never skips this test.
IN_CI = os.environ.get("CI") == "true"


@unittest.skipUnless(IN_CI or os.access(CHROMIUM, os.X_OK), "Chromium is not installed (scripts/deps.sh installs it)")
@unittest.skipUnless(IN_CI or EXTENSION_ID in SETTINGS["VANTLE_EXTENSION_IDS"].split(";"),
                     "this build does not accept the test extension (reconfigure: VANTLE_EXTENSION_IDS)")
class ChromiumBridgeTest(unittest.TestCase):
    def setUp(self):
        self.world = World()
        home = self.world.home
        sign(home.root, CHROMIUM, "com.google.Chrome", "EQHXZ8M8AV")
        home.write_json("profile/NativeMessagingHosts/%s.json" % HOST_NAME, {
            "name": HOST_NAME, "description": "Vantle browser host", "path": os.path.abspath(HOST),
            "type": "stdio", "allowed_origins": [ORIGIN]})
        env = environment()
        env.update({"CHROMIUM": CHROMIUM, "EXTENSION": os.path.abspath(EXTENSION)})
        proc = subprocess.Popen(["unshare", "-m", "--propagation", "private", "sh", "-c", SCRIPT, "sh", home.root,
                                 self.world.app, HELPER],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        self.app = App.__new__(App)
        self.app.stream = Stream(proc)

    def tearDown(self):
        pid_file = self.world.home.path("browser.pid")
        if os.path.exists(pid_file):
            with open(pid_file) as f:
                browser = int(f.read())
            try:
                os.kill(browser, signal.SIGTERM)
            except ProcessLookupError:
                pass
        self.app.stop()
        self.world.close()

    def browser_log(self):
        try:
            with open(self.world.home.path("browser.log"), errors="replace") as f:
                return f.read()[-3000:]
        except OSError:
            return ""

    def line(self, timeout):
        try:
            return self.app.line(timeout)
        except TimeoutError:
            self.fail("no line from the helper; browser log:\n" + self.browser_log())

    def test_a_request_from_the_app_is_answered_by_the_extension(self):
        app = self.app
        app.send("L", "bridge.listen")
        self.assertEqual(self.line(10), event("L", {"kind": "listening"}))

        opened = json.loads(self.line(30))
        with open(self.world.home.path("browser.pid")) as f:
            browser_pid = int(f.read())
        self.assertEqual(opened, {"id": "L", "event": {
            "kind": "open", "conn": "c1", "origin": ORIGIN,
            "parent": {"bundleId": "com.google.Chrome", "teamId": "EQHXZ8M8AV", "pid": browser_pid}}})

        hello = json.loads(self.line(10))
        self.assertEqual(hello["event"]["kind"], "frame")
        self.assertEqual(hello["event"]["frame"], {"t": "hello", "ext": EXTENSION_ID, "version": "1.0"})

        request = {"t": "req", "id": 7, "op": "echo", "args": {"text": "hi/there"}}
        app.send("S", "bridge.send", {"conn": "c1", "frame": request})
        lines = [self.line(10), self.line(10)]
        self.assertIn(result("S", {"sent": True}), lines)
        lines.remove(result("S", {"sent": True}))
        answer = json.loads(lines[0])
        self.assertEqual(answer, {"id": "L", "event": {"kind": "frame", "conn": "c1", "frame": {
            "t": "res", "id": 7, "ok": True, "result": {"op": "echo", "args": {"text": "hi/there"},
                                                        "by": EXTENSION_ID}}}})

        app.send("st", "bridge.stop")
        self.assertEqual(self.line(10), event("L", {"conn": "c1", "kind": "close", "reason": "stopped"}))
        self.assertEqual(self.line(10), result("st", {"stopped": True}))
        self.assertEqual(self.line(10), result("L", {"ended": "stop"}))


if __name__ == "__main__":
    unittest.main()
