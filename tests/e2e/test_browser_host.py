"""vantle-browser-host as a process under a registered fake browser (test-launcher), against a
fake bridge server that is, or is not, the registered helper."""
import json
import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures"))
from common import HOST, PrivateHome, wait_until  # noqa: E402
from host_harness import (LAUNCHER, ORIGIN, SERVER, SETTINGS, TEAM, sign, start_launched,  # noqa: E402
                          start_server)

CHROME_TEAM = "EQHXZ8M8AV"
STARTED = "started by com.google.Chrome of team EQHXZ8M8AV (pid %d): its running code carries that signature"
TOO_LARGE = (b'{"error":{"code":"too_large","message":"That request is larger than the browser accepts."},'
             b'"id":7,"ok":false,"t":"res"}')


def runs(pid, program):
    """Whether process `pid` runs the file at `program` (its image, not a later file there)."""
    try:
        return os.path.samestat(os.stat("/proc/%d/exe" % pid), os.stat(program))
    except OSError:
        return False


def request(size, id_text):
    """A "req" body of exactly `size` bytes."""
    head = '{"t":"req","id":%s,"p":"' % id_text
    return (head + "x" * (size - len(head) - 2) + '"}').encode()


class BrowserHostTest(unittest.TestCase):
    def setUp(self):
        self.home = PrivateHome()
        self.streams = []

    def tearDown(self):
        for s in self.streams:
            s.stop()
        self.home.close()

    def launch(self, *args, **kw):
        browser = start_launched(self.home.root, [HOST, *args], **kw)
        self.streams.append(browser)
        return browser

    def serve(self, registered=True):
        if registered:
            sign(self.home.root, SERVER, SETTINGS["VANTLE_HELPER_BUNDLE_ID"], TEAM)
        server = start_server(self.home.root)
        self.streams.append(server)
        return server

    def finished(self, browser, status, last_line):
        self.assertEqual(browser.wait(), status)
        time.sleep(0.05)
        self.assertEqual(browser.log()[-1], last_line)

    def test_refusals_name_their_reason_and_exit_78(self):
        cases = [
            ((), "com.google.Chrome", CHROME_TEAM, True, "refused: the caller's origin is not the Vantle extension"),
            ((ORIGIN.upper(),), "com.google.Chrome", CHROME_TEAM, True,
             "refused: the caller's origin is not the Vantle extension"),
            ((ORIGIN,), None, None, True, "refused: its parent is not signed"),
            ((ORIGIN,), "com.apple.Safari", "APPLE00000", True,
             "refused: its parent, com.apple.Safari, is not a browser the host serves"),
            ((ORIGIN,), "com.google.Chrome", "OTHERTEAM0", True,
             "refused: its parent, com.google.Chrome, does not carry chrome's signature (-67050)"),
            ((ORIGIN,), "com.google.Chrome", CHROME_TEAM, False,
             "refused: its parent, com.google.Chrome, does not carry chrome's signature (-67050)"),
        ]
        for args, identifier, team, developer_id, line in cases:
            with self.subTest(line=line, args=args, team=team):
                with PrivateHome() as home:
                    if identifier:
                        sign(home.root, LAUNCHER, identifier, team, developer_id)
                    browser = start_launched(home.root, [HOST, *args])
                    self.streams.append(browser)
                    self.assertEqual(browser.wait(), 78)
                    time.sleep(0.05)
                    self.assertEqual(browser.log(), ["vantle-browser-host: " + line])

    def test_a_damaged_registry_signs_nothing(self):
        sign(self.home.root, LAUNCHER, "com.google.Chrome", CHROME_TEAM)
        registry = self.home.path(".vantle-platform", "signatures.json")
        with open(registry) as f:
            good = json.load(f)
        (digest, entry), = good["programs"].items()
        for damage in ["{not json", json.dumps({"programs": {digest: dict(entry, developerId="yes")}}),
                       json.dumps({"programs": {digest: {"team": CHROME_TEAM, "developerId": True}}}),
                       json.dumps({"programs": [entry]}), "[" * 100000]:
            with self.subTest(damage=damage[:40]):
                with open(registry, "w") as f:
                    f.write(damage)
                browser = self.launch(ORIGIN)
                self.assertEqual(browser.wait(), 78)
                time.sleep(0.05)
                self.assertEqual(browser.log(), ["vantle-browser-host: refused: its parent is not signed"])

    def test_started_by_an_unsigned_shell(self):
        proc = subprocess.run(["sh", "-c", 'exec "$0" "$1" </dev/null', HOST, ORIGIN], capture_output=True,
                              timeout=20)
        self.assertEqual(proc.returncode, 78)
        self.assertEqual(proc.stderr, b"vantle-browser-host: refused: its parent is not signed\n")

    def test_cannot_run_without_a_home_or_a_short_socket_path(self):
        base = self.home.path("p")
        long_home = os.path.join(base, "h" * (104 - 44 - len(base) - 1))  # first candidate: 104 bytes
        os.makedirs(long_home)
        relative_home = "rel"
        os.makedirs(os.path.join(base, relative_home))
        for home_dir, line in [
            (long_home, "cannot run: the bridge's socket path is over 103 bytes, in the home folder and in the temp "
                        "folder"),
            (relative_home, "cannot run: the home folder is unknown"),
        ]:
            with self.subTest(line=line):
                passwd = self.home.path("passwd")
                with open(passwd, "w") as f:
                    f.write("root:x:0:0:root:%s:/bin/sh\n" % home_dir)
                # A relative home is found from the working folder by the platform layer only.
                sign(self.home.root, LAUNCHER, "com.google.Chrome", CHROME_TEAM, passwd=passwd, cwd=base)
                browser = start_launched(self.home.root, [HOST, ORIGIN], passwd=passwd, cwd=base)
                self.streams.append(browser)
                self.assertEqual(browser.wait(), 69)
                time.sleep(0.05)
                log = browser.log()
                self.assertEqual(len(log), 2, log)
                self.assertTrue(log[0].startswith("vantle-browser-host: started by com.google.Chrome"), log)
                self.assertEqual(log[1], "vantle-browser-host: " + line)

    def test_relays_both_ways_by_kind_and_answers_too_large_requests(self):
        sign(self.home.root, LAUNCHER, "com.google.Chrome", CHROME_TEAM)
        server = self.serve()
        browser = self.launch(ORIGIN)
        raw = server.read_frame()
        self.assertIn(b'"origin":"chrome-extension:\\/\\/', raw)
        self.assertEqual(json.loads(raw), {"t": "host", "v": 1, "origin": ORIGIN,
                                           "parent": {"bundleId": "com.google.Chrome", "teamId": CHROME_TEAM,
                                                      "pid": browser.proc.pid}})
        browser.wait_line("vantle-browser-host: connected to the app")
        self.assertEqual(browser.log()[0], "vantle-browser-host: " + STARTED % browser.proc.pid)

        # Browser to app: hello, res and evt pass; anything else is dropped.
        for body in [b'{"t":"req","id":1}', b'{"t":"evt","n":1}', b"[1]", b'{"t":"res","id":2}', b'{"t":"hello"}']:
            browser.send(body)
        self.assertEqual(server.read_frame(), b'{"t":"evt","n":1}')
        self.assertEqual(server.read_frame(), b'{"t":"res","id":2}')
        self.assertEqual(server.read_frame(), b'{"t":"hello"}')
        # Two drops of one kind within a second: one line, the second only counted.
        browser.wait_line("vantle-browser-host: dropped a frame from the browser that is not a hello, an answer or an "
                          "event", 1)

        # App to browser: only requests, and only up to 1,000,000 bytes.
        server.send(b'{"t":"res","id":3}')
        server.send(b'{"t":"req","id":4}')
        self.assertEqual(browser.read_frame(), b'{"t":"req","id":4}')
        browser.wait_line("vantle-browser-host: dropped a frame from the app that is not a request")
        server.send(request(1_000_000, "5"))
        self.assertEqual(browser.read_frame(), request(1_000_000, "5"))
        server.send(request(1_000_001, "true"))
        server.send(request(1_000_001, "7"))
        self.assertEqual(server.read_frame(), TOO_LARGE)
        browser.wait_line("vantle-browser-host: refused a request of 1000001 bytes: Chrome takes at most 1000000", 1)
        self.assertTrue(browser.nothing_within(0.2))

        server.close_input()  # the helper hangs up
        self.finished(browser, 0, "vantle-browser-host: the app closed the connection")

    def test_holds_the_latest_hello_and_retries_every_two_seconds(self):
        sign(self.home.root, LAUNCHER, "com.google.Chrome", CHROME_TEAM)
        browser = self.launch(ORIGIN)
        browser.wait_line("vantle-browser-host: waiting for the Vantle app")
        first_attempt = time.monotonic()
        browser.send(b'{"t":"hello","n":1}')
        browser.send(b'{"t":"evt"}')
        browser.send(b'{"t":"res"}')
        browser.send(b'{"t":"hello","n":2}')
        browser.wait_line("vantle-browser-host: the app is not connected yet: frames other than the hello wait for "
                          "nothing and are dropped")
        time.sleep(2.5)  # at least one more failed attempt
        server = self.serve()
        self.assertEqual(json.loads(server.read_frame())["t"], "host")
        connected = time.monotonic()
        self.assertEqual(server.read_frame(), b'{"t":"hello","n":2}')
        # Attempts come every 2 seconds: the connection lands on the 2nd or 3rd one.
        self.assertGreater(connected - first_attempt, 3.5)
        self.assertLess(connected - first_attempt, 6.5)
        log = browser.log()
        self.assertEqual(log.count("vantle-browser-host: waiting for the Vantle app"), 1)
        self.assertEqual(sum("not connected yet" in line for line in log), 1)
        browser.send(b'{"t":"evt","n":3}')
        self.assertEqual(server.read_frame(), b'{"t":"evt","n":3}')
        browser.close_input()
        self.finished(browser, 0, "vantle-browser-host: the browser closed the connection")

    def test_hangs_up_on_a_server_that_is_not_the_signed_helper(self):
        sign(self.home.root, LAUNCHER, "com.google.Chrome", CHROME_TEAM)
        server = self.serve(registered=False)
        browser = self.launch(ORIGIN)
        browser.wait_line("vantle-browser-host: hung up on the socket's server: it is not Vantle's signed helper", 2,
                          timeout=10)
        self.assertTrue(server.nothing_within(0.3))  # no hello goes to an unverified server
        self.assertNotIn("vantle-browser-host: connected to the app", browser.log())
        browser.close_input()
        self.finished(browser, 0, "vantle-browser-host: the browser closed the connection")

    def test_parent_updated_on_disk(self):
        for old_registered, expected_status, expected_line in [
            (True, 0, "started by com.google.Chrome of team EQHXZ8M8AV (pid %d): it was updated on disk and waits "
                      "for a relaunch, so its bundle was checked"),
            # The new file alone does not vouch for the image still running.
            (False, 78, "refused: its parent, com.google.Chrome, does not carry chrome's signature (-67062)"),
        ]:
            with self.subTest(old_registered=old_registered), PrivateHome() as home:
                program = home.path("apps", "browser")
                flag = home.path("apps", "go")
                os.makedirs(os.path.dirname(program))
                shutil.copy(LAUNCHER, program)
                if old_registered:
                    sign(home.root, program, "com.google.Chrome", CHROME_TEAM)
                browser = start_launched(home.root, ["--wait-for", flag, HOST, ORIGIN], launcher=program)
                self.streams.append(browser)
                wait_until(lambda: runs(browser.proc.pid, program), "running the old program")
                with open(LAUNCHER, "rb") as f:
                    update = f.read() + b"\0an update"
                with open(program + ".new", "wb") as f:
                    f.write(update)
                os.chmod(program + ".new", 0o755)
                os.rename(program + ".new", program)
                sign(home.root, program, "com.google.Chrome", CHROME_TEAM)
                open(flag, "w").close()
                line = expected_line % browser.proc.pid if "%d" in expected_line else expected_line
                browser.wait_line("vantle-browser-host: " + line)
                browser.close_input()
                self.assertEqual(browser.wait(), expected_status)

    def test_closed_standard_error_never_reaches_the_socket(self):
        sign(self.home.root, LAUNCHER, "com.google.Chrome", CHROME_TEAM)
        server = self.serve()
        browser = start_launched(self.home.root, ["/bin/sh", "-c", 'exec 2>&-; exec "$0" "$@"', HOST, ORIGIN],
                                 stderr=subprocess.DEVNULL)
        self.streams.append(browser)
        self.assertEqual(json.loads(server.read_frame())["t"], "host")
        browser.send(b'{"t":"evt"}')
        self.assertEqual(server.read_frame(), b'{"t":"evt"}')
        browser.close_input()
        self.assertEqual(browser.wait(), 0)

    def test_property_list_is_embedded_in_the_program(self):
        with open(HOST, "rb") as f:
            program = f.read()
        for key, value in [("CFBundleIdentifier", SETTINGS.get("VANTLE_HOST_BUNDLE_ID", "ai.vantle.browser-host")),
                           ("CFBundleName", "Vantle Browser Host"), ("CFBundleDisplayName", "Vantle Browser Host"),
                           ("CFBundleExecutable", "vantle-browser-host"), ("CFBundlePackageType", "TOOL")]:
            entry = "<key>%s</key>\n\t<string>%s</string>" % (key, value)
            self.assertTrue(entry.encode() in program, entry)


if __name__ == "__main__":
    unittest.main(verbosity=2)
