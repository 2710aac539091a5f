"""Chrome set-up, the helper as a process with simulated Chromes: turning the extension on (every
outcome, with the screen-reader flag raised before the page is read and put back after),
"chrome.stop" and "input.release" during a run, the flag put back at end of input and recovered
after a killed helper, "chrome.profiles", apps that are not Chrome, and what a started Chrome
program inherits."""
import json
import os
import shutil
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "fixtures"))
from common import BIN, HELPER, REAL_HOME, Helper, PrivateHome, isolated  # noqa: E402
from simulated_chrome import (CHROME_TEAM, PID, ChromeDesktop, card, chrome_app, extensions_window,  # noqa: E402
                              profiles_menu, window)
from simulated_install import install_chrome  # noqa: E402

ID = "bfmiaieppjjeheakhklnkabemmlbihmk"
OTHER = "cfmkikemohaodiegdpojoniohmegpeh"[:31] + "c"
NAME = "Vantle"
MAIL = 4194500
STARTED = os.path.join(BIN, "test-started-program")


def now_ms():
    return int(time.time() * 1000)


class ChromeSwitch(unittest.TestCase):
    def setUp(self):
        self.home = PrivateHome()
        self.desk = ChromeDesktop(self.home)
        self.desk.trust()
        self.helper = Helper(self.home)
        self.count = 0

    def tearDown(self):
        self.helper.stop()
        self.home.close()

    def call(self, op, args=None, timeout=30.0):
        self.count += 1
        line = self.helper.answer("r%d" % self.count, op, args, timeout)
        return line.get("result", line.get("error"))

    def turn_on_args(self, pid=PID, ahead_ms=60000, ids=(ID,)):
        return {"app": str(pid), "ids": list(ids), "name": NAME, "before": now_ms() + ahead_ms}

    def test_turning_the_extension_on(self):
        page = {"role": "AXGroup"}
        cases = [
            # (what, Chrome's windows, flag already on, answer less "screenReader" and "pid")
            ("pressed", [extensions_window([card("Other", OTHER, on=True, key="other"), card(NAME, ID)])], False,
             {"pressed": True, "page": True, "card": {"name": NAME, "id": ID}, "was": "off", "now": "on"}),
            ("already on", [extensions_window([card(NAME, ID, on=True)])], False,
             {"pressed": False, "page": True, "card": {"name": NAME, "id": ID}, "was": "on", "now": "on"}),
            ("flag already on", [extensions_window([card(NAME, ID)])], True,
             {"pressed": True, "page": True, "card": {"name": NAME, "id": ID}, "was": "off", "now": "on"}),
            ("dimmed", [extensions_window([card(NAME, ID, enabled=False)])], False,
             {"pressed": False, "reason": "dimmed", "page": True, "card": {"name": NAME, "id": ID},
              "was": "off", "now": "off"}),
            ("no card", [extensions_window([card("Other", OTHER)])], False,
             {"pressed": False, "reason": "no_card", "page": True}),
            ("several", [extensions_window([card(NAME, key="a"), card(NAME, key="b")])], False,
             {"pressed": False, "reason": "several", "page": True}),
            ("pressed, never on", [extensions_window([card(NAME, ID, turns_on=False)])], False,
             {"pressed": True, "page": True, "card": {"name": NAME, "id": ID}, "was": "off", "now": "off",
              "reason": "still_off"}),
            ("no page", [window("Example", "https://example.com/", [page])], False,
             {"pressed": False, "reason": "no_page"}),
        ]
        self.desk.apps(*[chrome_app(windows, pid=PID + i, flag=flag) for i, (_, windows, flag, _) in enumerate(cases)])
        for i, (what, _, flag, want) in enumerate(cases):
            with self.subTest(what):
                pid = PID + i
                answer = self.call("chrome.turnOnVantle", self.turn_on_args(pid))
                want = dict(want, pid=pid, screenReader="was_on" if flag else "put_back")
                self.assertEqual(answer, want)
                # The flag went up before the page was read, and down after; it was left alone
                # when it was on already.
                self.assertEqual(self.desk.flag_sets(pid), [] if flag else [True, False])
                if want["pressed"]:
                    events = [e for e in self.desk.effects() if e.get("pid") == pid]
                    self.assertEqual([e["effect"] for e in events], ["action"] if flag else ["set", "action", "set"])
                    self.assertEqual(self.desk.presses(pid), ["#toggle"])
                self.assertNotIn("chromeSwitch.owned", self.desk.defaults())

    def test_the_flag_is_noted_while_raised_and_a_stop_ends_the_run(self):
        # A switch that never reads on or off keeps the page loop reading until it is stopped.
        self.desk.apps(chrome_app([extensions_window([card(NAME, ID, on="x")])]))
        for stop in ("chrome.stop", "input.release"):
            with self.subTest(stop):
                self.helper.send("run", "chrome.turnOnVantle", self.turn_on_args())
                self.desk.wait_for(lambda: self.desk.flag_sets() in ([True], [True, False, True]))
                notes = self.desk.defaults().get("chromeSwitch.owned")
                self.assertEqual(notes, ["%d:%d" % (PID, self.helper.proc.pid)])
                self.assertEqual(self.call("chrome.turnOnVantle", self.turn_on_args()), {"error": "busy", "pid": PID})
                stopped = self.call(stop)
                self.assertEqual(stopped, {"stopped": True} if stop == "chrome.stop" else {"released": 0})
                self.assertEqual(self.helper.read_json(timeout=30), {"id": "run", "ok": True, "result": {
                    "pressed": False, "reason": "stopped", "screenReader": "put_back", "pid": PID}})
                self.assertEqual(self.desk.flag_sets()[-1], False)
                self.assertNotIn("chromeSwitch.owned", self.desk.defaults())
        self.assertEqual(self.desk.presses(), [])

    def test_a_deadline_ends_the_run(self):
        self.desk.apps(chrome_app([extensions_window([card(NAME, ID, on="x")])]))
        started = time.monotonic()
        answer = self.call("chrome.turnOnVantle", self.turn_on_args(ahead_ms=4000))
        self.assertEqual(answer, {"pressed": False, "reason": "timed_out", "screenReader": "put_back", "pid": PID})
        self.assertGreaterEqual(time.monotonic() - started, 3.5)
        self.assertEqual(self.call("chrome.turnOnVantle", dict(self.turn_on_args(), before=now_ms() - 1)),
                         {"pressed": False, "reason": "timed_out", "pid": PID})

    def rest_of_output(self):
        """Every line the helper writes until its output ends."""
        lines = []
        while (line := self.helper.read_json(timeout=30)) is not None:
            lines.append(line)
        return lines

    def test_end_of_input_and_sigterm_put_the_flag_back_before_the_helper_exits(self):
        # Chrome shows no extensions page: the run keeps reading until it is ended.
        self.desk.apps(chrome_app([window("Example", "https://example.com/", [{"role": "AXGroup"}])]))
        stopped = {"id": "run", "ok": True,
                   "result": {"pressed": False, "reason": "stopped", "screenReader": "put_back", "pid": PID}}
        # The helper waits for the run at end of input; after SIGTERM it may exit before the run answers.
        for end, answers in (("end of input", [[stopped]]), ("SIGTERM", [[stopped], []])):
            with self.subTest(end):
                before = len(self.desk.flag_sets())
                self.helper.send("run", "chrome.turnOnVantle", self.turn_on_args())
                self.desk.wait_for(lambda: self.desk.flag_sets()[before:] == [True])
                if end == "SIGTERM":
                    self.helper.terminate()
                else:
                    self.helper.close_input()
                self.assertIn(self.rest_of_output(), answers)
                self.assertEqual(self.helper.wait(timeout=30), 0)
                self.assertEqual(self.desk.flag_sets()[before:before + 2], [True, False])
                self.assertEqual(self.desk.flag_sets()[-1], False)
                # The run dropped its note itself: nothing is left for the next helper to recover.
                self.assertNotIn("chromeSwitch.owned", self.desk.defaults())
                self.helper.stop()
                self.helper = Helper(self.home)

    def test_sigterm_while_a_press_is_confirmed_answers_stopped_or_nothing(self):
        # Chrome shows the switch on 1.2 s after the press: SIGTERM comes while the run waits to
        # see it on. The run cut short never answers a state it did not see.
        self.desk.apps(chrome_app([extensions_window([card(NAME, ID, delay_ms=1200)])]))
        stopped = {"id": "run", "ok": True, "result": {
            "pressed": True, "page": True, "card": {"name": NAME, "id": ID}, "was": "off", "reason": "stopped",
            "screenReader": "put_back", "pid": PID}}
        self.helper.send("run", "chrome.turnOnVantle", self.turn_on_args())
        self.desk.wait_for(lambda: self.desk.presses() == ["#toggle"])
        sent = time.monotonic()
        self.helper.terminate()
        self.assertIn(self.rest_of_output(), ([stopped], []))
        self.assertEqual(self.helper.wait(timeout=30), 0)
        self.assertLess(time.monotonic() - sent, 1.5)
        self.assertEqual(self.desk.flag_sets()[-1], False)

    def test_a_flag_left_by_a_killed_helper_is_put_back_by_the_next(self):
        self.desk.apps(chrome_app([extensions_window([card(NAME, ID, on="x")])]))
        self.helper.send("run", "chrome.turnOnVantle", self.turn_on_args())
        self.desk.wait_for(lambda: self.desk.flag_sets() == [True])
        killed = self.helper.proc.pid
        self.helper.proc.send_signal(signal.SIGKILL)
        self.helper.wait()
        self.assertEqual(self.desk.defaults().get("chromeSwitch.owned"), ["%d:%d" % (PID, killed)])
        # Chrome keeps the flag it was given; the helper that raised it is gone. A note of a
        # helper that still runs (this test) is left alone.
        self.desk.apps(chrome_app([extensions_window([card(NAME, ID)])], flag=True))
        self.desk.set_defaults({"chromeSwitch.owned": ["%d:%d" % (PID, killed), "%d:%d" % (PID + 1, os.getpid())]})
        self.helper.stop()
        self.helper = Helper(self.home)
        self.desk.wait_for(lambda: self.desk.defaults().get("chromeSwitch.owned") == ["%d:%d" % (PID + 1, os.getpid())])
        self.assertEqual(self.desk.flag_sets(), [True, False])

    def test_profiles(self):
        windows = [window("Inbox - Gmail", "https://mail.example/"), window("", "about:blank"),
                   window("x" * 1500, "https://long.example/")]
        menu = profiles_menu(["Work", "Home", "Guest"], current="Home")
        self.desk.apps(chrome_app(windows, menu=menu), chrome_app(pid=PID + 1))
        self.assertEqual(self.call("chrome.profiles", {"app": str(PID)}), {
            "names": ["Work", "Home", "Guest"], "current": "Home", "windows": ["Inbox - Gmail", "x" * 1000],
            "pid": PID})
        self.assertEqual(self.call("chrome.profiles", {"app": "0%d" % (PID + 1)}),
                         {"names": [], "windows": [], "pid": PID + 1})
        # The profiles never raise the flag.
        self.assertEqual(self.desk.flag_sets(), [])
        for app in ("+%d" % PID, "0", "%d " % PID, "99999999999"):
            self.assertEqual(self.call("chrome.profiles", {"app": app})["code"], "bad_input", app)
        self.assertEqual(self.call("chrome.profiles", {})["code"], "bad_input")

    def test_apps_that_are_not_chrome(self):
        mail = {"pid": MAIL, "name": "Mail", "bundleId": "com.apple.mail", "ax": {"settable": ["AXEnhancedUserInterface"],
                                                                                "attributes": {"AXEnhancedUserInterface": False}}}
        canary = chrome_app([extensions_window([card(NAME, ID)])], pid=PID + 1, bundle_id="com.google.Chrome.canary")
        unsigned = chrome_app([extensions_window([card(NAME, ID)])], pid=PID + 2, signed=False)
        self.desk.apps(mail, canary, unsigned)
        for pid in (MAIL, PID + 1, PID + 2):
            with self.subTest(pid=pid):
                want = {"error": "not_supported", "reason": "not_chrome", "pid": pid}
                self.assertEqual(self.call("chrome.turnOnVantle", self.turn_on_args(pid)), want)
                self.assertEqual(self.call("chrome.profiles", {"app": str(pid)}), want)
                self.assertEqual(self.desk.flag_sets(pid), [])
        gone = PID + 50
        self.assertEqual(self.call("chrome.turnOnVantle", self.turn_on_args(gone)), {"error": "not_running", "pid": gone})
        self.assertEqual(self.call("chrome.profiles", {"app": str(gone)}), {"error": "not_running", "pid": gone})

    def program_reporting_its_start(self):
        """A program file of its own, registered as Google's Chrome, that writes what it was given
        to "<home>/started-<pid>.json"; its path as the helper sees it."""
        shutil.copyfile(STARTED, self.home.path("chrome-program"))
        with open(self.home.path("chrome-program"), "ab") as f:
            f.write(os.urandom(16))  # contents of its own, so that only this file is Chrome
        os.chmod(self.home.path("chrome-program"), 0o755)
        inside = os.path.join(REAL_HOME, "chrome-program")
        subprocess.run(isolated([os.path.join(BIN, "vantle-codesign"), "sign", "--identifier", "com.google.Chrome",
                                 "--team", CHROME_TEAM, inside], self.home.root), check=True)
        return inside

    def test_a_started_chrome_program_has_only_the_null_device(self):
        program = self.program_reporting_its_start()
        # The helper holds a descriptor without close-on-exec, as one inherited from its parent.
        self.helper.stop()
        self.helper = Helper(self.home, cmd=["sh", "-c", 'exec "$0" 7</dev/zero', HELPER])
        self.desk.write("apps.json", {"running": [install_chrome(ID, NAME, program)], "front": PID})
        # An install for a profile folder starts Chrome's program first.
        self.helper.send("run", "chrome.installVantle", dict(self.turn_on_args(), folder="/tmp",
                                                             profileFolder="Profile 1"))
        starts = lambda: [e for e in self.desk.effects() if e.get("effect") == "start"]  # noqa: E731
        self.desk.wait_for(starts)
        start = starts()[0]
        self.assertEqual((start["path"], start["arguments"], start["result"]),
                         (program, ["--profile-directory=Profile 1"], "ok"))
        report = self.home.path("started-%d.json" % start["pid"])
        self.desk.wait_for(lambda: os.path.exists(report))
        with open(report) as f:
            given = json.load(f)
        self.assertEqual(given["descriptors"], {"0": "/dev/null", "1": "/dev/null", "2": "/dev/null"})
        self.assertEqual(given["arguments"], ["--profile-directory=Profile 1"])
        # No standard signal (1 to 31) blocked or ignored: not the helper's SIGTERM or SIGPIPE.
        self.assertEqual(int(given["blocked"], 16) & 0x7FFFFFFF, 0)
        self.assertEqual(int(given["ignored"], 16) & 0x7FFFFFFF, 0)
        self.assertEqual(self.call("chrome.stop"), {"stopped": True})
        self.assertEqual(self.helper.read_json(timeout=60)["id"], "run")

    def test_without_accessibility_trust(self):
        self.desk.trust(False)
        self.desk.apps(chrome_app([extensions_window([card(NAME, ID)])]))
        want = {"code": "os_permission", "message": "This operation needs permission in System Settings."}
        self.assertEqual(self.call("chrome.turnOnVantle", dict(self.turn_on_args(), app="+1")), want)
        self.assertEqual(self.call("chrome.profiles", {"app": str(PID)}), want)
        self.assertEqual(self.call("chrome.stop"), {"stopped": True})


if __name__ == "__main__":
    unittest.main()
