"""Demonstration recording with the helper as a process: the events the person's injected key
presses, clicks and app and window changes make, in order; one recording at a time; the time
limit; the permission gates; the folder rules; secure input; and SIGTERM during a recording."""
import json
import os
import re
import stat
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from common import Helper, PrivateHome  # noqa: E402

DESKTOP = ".vantle-platform/desktop"
NOTES, MAIL, SAFARI = 4194305, 4194306, 4194307
CMD, SHIFT, ALT = 0x100000, 0x20000, 0x80000
ISO = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$")


def app(pid, name, bundle, window=None):
    entry = {"pid": pid, "name": name, "bundleId": bundle, "bundlePath": "/Applications/%s.app" % name}
    if window is not None:
        entry["ax"] = {"title": name, "attributes": {"AXFocusedWindow": {"ref": "w"}},
                       "children": [{"id": "w", "role": "AXWindow", "title": window}]}
    return entry


class Base(unittest.TestCase):
    def setUp(self):
        self.home = PrivateHome()
        self.write("grants.json", {"accessibility": True, "screenRecording": True, "inputMonitoring": 0})
        self.running = [app(NOTES, "Notes", "com.apple.Notes", "Groceries"), app(MAIL, "Mail", "com.apple.mail", ""),
                        app(SAFARI, "Safari", "com.apple.Safari", "Start")]
        self.write("apps.json", {"front": NOTES, "running": self.running})
        self.seq = 0
        self.tapped = []
        self.folder = self.home.path("demo", "one")
        self.helper = Helper(self.home)

    def tearDown(self):
        self.helper.stop()
        self.home.close()

    def write(self, name, value):
        full = self.home.path(DESKTOP, name)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        temp = self.home.path(DESKTOP, "." + name)
        with open(temp, "w") as f:
            json.dump(value, f)
        os.rename(temp, full)

    def tap(self, *events):
        """The person's presses, added to what the tap has been given so far."""
        for e in events:
            self.seq += 1
            self.tapped.append(dict(e, seq=self.seq))
        self.write("tap.json", {"events": self.tapped})

    def start(self, id="w", session="s1", max_seconds=600, folder=None):
        self.helper.send(id, "watch.start", {"sessionId": session, "maxSeconds": max_seconds,
                                             "pictureEveryMs": 60000, "folder": folder or self.folder})

    def next_event(self, id="w", timeout=5):
        line = self.helper.read_json(timeout)
        self.assertEqual(line.get("id"), id, line)
        self.assertIn("event", line, line)
        self.assertRegex(line["event"].pop("at"), ISO)
        return line["event"]

    def started(self):
        """Starts a recording and reads the front app and window the first poll reports."""
        self.start()
        self.assertEqual(self.next_event()["kind"], "app")
        self.assertEqual(self.next_event(), {"kind": "window", "title": "Groceries"})

    def call(self, id, op, args):
        return self.helper.answer(id, op, args)

    def end(self, op, session="s1", id="w"):
        """Ends the recording; the two answers in whichever order they came (events skipped)."""
        self.helper.send("e", op, {"sessionId": session})
        answers = {}
        while len(answers) < 2:
            line = self.helper.read_json(5)
            if "event" not in line:
                answers[line["id"]] = line
        self.assertEqual(set(answers), {"e", id}, answers)
        return answers["e"], answers[id]


class Recording(Base):
    def test_events_in_order_then_done(self):
        self.start()
        self.assertEqual(self.next_event(), {"kind": "app", "app": {
            "name": "Notes", "bundleId": "com.apple.Notes", "pid": NOTES, "active": True, "hidden": False}})
        self.assertEqual(self.next_event(), {"kind": "window", "title": "Groceries"})
        self.tap({"type": "keyDown", "keyCode": 1, "flags": CMD, "text": "s"},
                 {"type": "keyDown", "keyCode": 0, "flags": SHIFT | ALT | CMD, "text": "A"},
                 {"type": "keyDown", "keyCode": 4, "flags": SHIFT, "text": "H\U0001F600"},
                 {"type": "keyDown", "keyCode": 53},
                 {"type": "keyDown", "keyCode": 122},  # carries no text: not recorded
                 {"type": "rightMouseDown", "x": 120.5, "y": 300})
        self.assertEqual(self.next_event(), {"kind": "key_combo", "keys": ["cmd", "s"]})
        self.assertEqual(self.next_event(), {"kind": "key_combo", "keys": ["cmd", "alt", "shift", "a"]})
        self.assertEqual(self.next_event(), {"kind": "typed", "count": 3})
        self.assertEqual(self.next_event(), {"kind": "key_combo", "keys": ["escape"]})
        self.assertEqual(self.next_event(), {"kind": "click", "x": 120.5, "y": 300, "element": {
            "role": "", "subrole": "", "title": "", "window": "Groceries"}})
        self.running[0] = app(NOTES, "Notes", "com.apple.Notes", "Recipes")
        self.write("apps.json", {"front": NOTES, "running": self.running})
        self.assertEqual(self.next_event(), {"kind": "window", "title": "Recipes"})
        self.write("apps.json", {"front": MAIL, "running": self.running})
        self.assertEqual(self.next_event()["app"]["name"], "Mail")  # its untitled window makes no event
        done, answer = self.end("watch.done")
        self.assertEqual(done, {"id": "e", "ok": True, "result": {"done": True}})
        self.assertEqual(answer, {"id": "w", "ok": True, "result": {"ended": "done", "events": 9}})
        # Nothing after the answer, and the next recording may begin at once.
        self.tap({"type": "keyDown", "keyCode": 1, "flags": CMD})
        self.start(id="w2", session="s2")
        self.assertEqual(self.next_event("w2")["kind"], "app")
        stopped, answer = self.end("watch.stop", "s2", "w2")
        self.assertEqual(stopped["result"], {"stopped": True})
        self.assertEqual(answer["result"], {"ended": "stopped", "events": 1})

    def test_one_at_a_time_and_stop_rules(self):
        self.assertEqual(self.call("x", "watch.stop", {"sessionId": "none"})["result"], {"stopped": True})
        self.started()
        for session in ("s1", "s2"):
            self.start(id="b" + session, session=session)
            self.assertEqual(self.helper.read_json(5)["error"], {
                "code": "busy", "message": "A demonstration is already being recorded."})
        for op in ("watch.stop", "watch.done"):
            self.assertEqual(self.call("n", op, {"sessionId": "other"})["error"], {
                "code": "not_found", "message": "That demonstration is not running."})
        self.tap({"type": "keyDown", "keyCode": 36})  # still recording
        self.assertEqual(self.next_event(), {"kind": "key_combo", "keys": ["return"]})
        self.assertEqual(self.end("watch.stop")[1]["result"], {"ended": "stopped", "events": 3})

    def test_time_limit(self):
        begun = time.monotonic()
        self.start(max_seconds=1)
        while True:
            line = self.helper.read_json(5)
            if "result" in line:
                break
        self.assertEqual(line["result"]["ended"], "time")
        self.assertEqual(line["result"]["events"], 2)
        self.assertGreater(time.monotonic() - begun, 0.9)

    def test_browser_in_front_records_only_the_app(self):
        self.started()
        self.write("apps.json", {"front": SAFARI, "running": self.running})
        self.assertEqual(self.next_event()["app"]["bundleId"], "com.apple.Safari")
        self.tap({"type": "keyDown", "keyCode": 1, "flags": CMD}, {"type": "leftMouseDown", "x": 1, "y": 2})
        time.sleep(0.6)
        self.write("apps.json", {"front": NOTES, "running": self.running})
        self.assertEqual(self.next_event()["kind"], "app")
        self.assertEqual(self.next_event(), {"kind": "window", "title": "Groceries"})

    def test_secure_input_withholds_keys_not_clicks(self):
        self.started()
        self.write("input.json", {"secureInput": True})
        self.tap({"type": "keyDown", "keyCode": 0, "text": "a"}, {"type": "otherMouseDown", "x": 5, "y": 6})
        self.assertEqual(self.next_event()["kind"], "click")

    def test_a_disabled_tap_loses_events_until_enabled_again(self):
        self.started()
        self.tap({"type": "tapDisabledByTimeout"})
        time.sleep(0.5)  # enabled again by the helper
        self.tap({"type": "keyDown", "keyCode": 0, "text": "a"})
        self.assertEqual(self.next_event(), {"kind": "typed", "count": 1})

    def test_sigterm_ends_the_recording(self):
        self.started()
        self.helper.terminate()
        self.assertEqual(self.helper.read_json(5), {"id": "w", "ok": True,
                                                    "result": {"ended": "stopped", "events": 2}})
        self.assertEqual(self.helper.wait(5), 0)


class Gates(Base):
    def refused(self, args=None, folder=None):
        self.start(folder=folder)
        return self.helper.read_json(5)["error"]

    def test_permissions_and_the_tap(self):
        needs = {"code": "os_permission", "message": "This operation needs permission in System Settings."}
        for grants in ({"accessibility": True, "screenRecording": True, "inputMonitoring": 2},
                       {"accessibility": True, "screenRecording": False, "inputMonitoring": 0},
                       {"accessibility": False, "screenRecording": True, "inputMonitoring": 0}):
            self.write("grants.json", grants)
            self.assertEqual(self.refused(), needs, grants)
        self.write("grants.json", {"accessibility": True, "screenRecording": True, "inputMonitoring": 0})
        self.write("tap.json", {"refuse": True})
        self.assertEqual(self.refused(), {"code": "os_permission",
                                          "message": "Input Monitoring is needed to record a demonstration."})

    def test_folder_rules(self):
        self.assertEqual(self.refused(folder="demo/relative")["code"], "bad_input")
        blocker = self.home.path("file")
        with open(blocker, "w") as f:
            f.write("x")
        self.assertEqual(self.refused(folder=blocker + "/under")["code"], "helper_failed")
        # Missing folders are made private; an existing one keeps its mode.
        existing = self.home.path("shared")
        os.makedirs(existing, mode=0o755)
        os.chmod(existing, 0o755)
        self.start(folder=existing + "/a/b")
        self.assertEqual(self.next_event()["kind"], "app")
        self.end("watch.stop")
        for path, mode in ((existing, 0o755), (existing + "/a", 0o700), (existing + "/a/b", 0o700)):
            self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), mode, path)


if __name__ == "__main__":
    unittest.main()
