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
import zlib

sys.path.insert(0, os.path.dirname(__file__))
from common import Desk, Helper, PrivateHome  # noqa: E402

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


def read_png(path):
    """(width, height, rows of RGB tuples) of an 8-bit RGB PNG file, with the standard library."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    at, idat, width, height = 8, b"", 0, 0
    while at < len(data):
        length = int.from_bytes(data[at:at + 4], "big")
        kind, body = data[at + 4:at + 8], data[at + 8:at + 8 + length]
        at += 12 + length
        if kind == b"IHDR":
            width, height = int.from_bytes(body[:4], "big"), int.from_bytes(body[4:8], "big")
            assert body[8:10] == b"\x08\x02", "8-bit RGB"
        elif kind == b"IDAT":
            idat += body
    raw, stride, rows, previous = zlib.decompress(idat), width * 3, [], bytearray(width * 3)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 3] if i >= 3 else 0
            b, c = previous[i], previous[i - 3] if i >= 3 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x * 3:x * 3 + 3]) for x in range(width)])
        previous = line
    return width, height, rows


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
        Desk(self.home).write(name, value)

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

    def test_clicks_carry_the_element_under_the_pointer(self):
        menu_item = {"role": "AXMenuItem", "title": "Duplicate", "frame": [100, 40, 160, 20]}
        menu = {"role": "AXMenuBarItem", "title": "File", "frame": [100, 0, 40, 22],
                "children": [{"role": "AXMenu", "frame": [100, 22, 200, 100], "children": [menu_item]}]}
        notes = dict(self.running[0], ax={
            "title": "Notes", "attributes": {"AXFocusedWindow": {"ref": "w"}, "AXMenuBar": {"children": [menu]}},
            "children": [{"id": "w", "role": "AXWindow", "title": "Groceries", "frame": [0, 0, 800, 600],
                          "children": [{"role": "AXButton", "subrole": "AXToggle", "title": "Bold",
                                        "frame": [10, 30, 80, 30]},
                                       {"role": "AXButton", "title": "Hidden", "frame": [10, 30, 20, 20],
                                        "hidden": True}]}]})
        mail = dict(self.running[1], hang=True)
        self.running = [notes, mail, self.running[2]]
        self.write("apps.json", {"front": NOTES, "running": self.running, "windows": [
            {"pid": NOTES, "layer": 101, "bounds": [100, 22, 200, 100]},
            {"pid": SAFARI, "bounds": [500, 0, 400, 400]},
            {"pid": MAIL, "bounds": [0, 700, 300, 300]},
            {"pid": NOTES, "bounds": [0, 0, 800, 600]}]})
        self.started()
        self.tap({"type": "leftMouseDown", "x": 15, "y": 35},      # the button (the hidden one is not there)
                 {"type": "rightMouseDown", "x": 120, "y": 45},    # the open menu's item
                 {"type": "leftMouseDown", "x": 600, "y": 100},    # a browser window over Notes: skipped
                 {"type": "leftMouseDown", "x": 700, "y": 500},    # the window itself
                 {"type": "otherMouseDown", "x": 50, "y": 750},    # Mail hangs: no texts, no freeze
                 {"type": "leftMouseDown", "x": 2000, "y": 2000},  # no window there
                 {"type": "keyDown", "keyCode": 36})
        texts = lambda role="", subrole="", title="": {  # noqa: E731
            "role": role, "subrole": subrole, "title": title, "window": "Groceries"}
        self.assertEqual(self.next_event(), {"kind": "click", "x": 15, "y": 35,
                                             "element": texts("AXButton", "AXToggle", "Bold")})
        self.assertEqual(self.next_event(), {"kind": "menu", "title": "Duplicate", "window": "Groceries"})
        self.assertEqual(self.next_event(), {"kind": "click", "x": 120, "y": 45,
                                             "element": texts("AXMenuItem", "", "Duplicate")})
        self.assertEqual(self.next_event(), {"kind": "click", "x": 700, "y": 500,
                                             "element": texts("AXWindow", "", "Groceries")})
        begun = time.monotonic()
        self.assertEqual(self.next_event(), {"kind": "click", "x": 50, "y": 750, "element": texts()})
        self.assertLess(time.monotonic() - begun, 3)  # bounded by the short look-up time-out, not 6 s
        self.assertEqual(self.next_event(), {"kind": "click", "x": 2000, "y": 2000, "element": texts()})
        self.assertEqual(self.next_event(), {"kind": "key_combo", "keys": ["return"]})
        # The main thread stayed free while the hung app was asked.
        self.assertEqual(self.end("watch.stop")[1]["result"], {"ended": "stopped", "events": 9})


class Pictures(Base):
    RED, GREEN, BLUE, CYAN, YELLOW, BACKGROUND = (255, 0, 0), (0, 255, 0), (0, 0, 255), (0, 255, 255), (255, 255, 0), (30, 30, 30)
    PICTURE = re.compile(r"^picture-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\.png$")

    def setUp(self):
        super().setUp()
        self.write("displays.json", {"displays": [{"id": 1, "x": 0, "y": 0, "width": 200, "height": 100},
                                                  {"id": 2, "x": 200, "y": 0, "width": 100, "height": 100}]})
        vantle = {"pid": 4194310, "name": "Vantle", "bundleId": "ai.vantle.app"}
        self.running.append(vantle)
        self.write("apps.json", {"front": NOTES, "running": self.running, "windows": [
            {"pid": NOTES, "bounds": [10, 10, 50, 40], "color": "#FF0000"},
            {"pid": SAFARI, "bounds": [100, 10, 50, 40], "color": "#00FF00"},
            {"pid": 4194310, "bounds": [150, 50, 30, 30], "color": "#0000FF", "name": "Kelo is using this computer"},
            {"pid": NOTES, "bounds": [90, 0, 100, 100], "color": "#00FFFF"},
            {"pid": MAIL, "bounds": [220, 20, 30, 30], "color": "#FFFF00"},
            {"pid": MAIL, "bounds": [0, 0, 300, 100], "color": "#FFFFFF", "layer": -2147483623}]})

    def start_pictures(self, every=60000):
        self.helper.send("w", "watch.start", {"sessionId": "s1", "maxSeconds": 600, "pictureEveryMs": every,
                                              "folder": self.folder})

    def events_until(self, count, kind="picture", timeout=10):
        """The events read until `count` of `kind` came, keyed by kind."""
        seen = {}
        while len(seen.get(kind, [])) < count:
            event = self.next_event(timeout=timeout)
            seen.setdefault(event["kind"], []).append(event)
        return seen

    def test_one_picture_per_display_without_browser_and_sign_windows(self):
        self.start_pictures()
        pictures = self.events_until(2)["picture"]
        self.assertEqual([p["display"] for p in pictures], [1, 2])
        names = sorted(os.listdir(self.folder))
        self.assertEqual(names, sorted(os.path.basename(p["path"]) for p in pictures))
        for p in pictures:
            self.assertEqual(os.path.dirname(p["path"]), self.folder)
            self.assertRegex(os.path.basename(p["path"]), self.PICTURE)
            self.assertEqual(stat.S_IMODE(os.stat(p["path"]).st_mode), 0o600)
        width, height, rows = read_png(pictures[0]["path"])
        self.assertEqual((width, height), (200, 100))
        self.assertEqual(rows[20][20], self.RED)            # a normal window, drawn
        self.assertEqual(rows[20][110], self.CYAN)          # the browser window is left out: what is behind shows
        self.assertEqual(rows[60][160], self.CYAN)          # and so is the sign window
        self.assertEqual(rows[90][5], self.BACKGROUND)      # the desktop window is not drawn
        width, height, rows = read_png(pictures[1]["path"])
        self.assertEqual((width, height), (100, 100))
        self.assertEqual(rows[30][30], self.YELLOW)         # the second display's own part of the screen
        self.assertEqual(self.end("watch.stop")[1]["result"]["ended"], "stopped")

    def test_secure_input_skips_pictures(self):
        self.write("input.json", {"secureInput": True})
        self.start_pictures(every=1000)
        self.assertEqual(self.events_until(2)["picture"], [{"kind": "picture", "skipped": "secure_input"}] * 2)
        self.assertEqual(os.listdir(self.folder), [])
        self.end("watch.stop")

    def test_a_capture_that_hangs_leaves_no_picture_and_the_recording_goes_on(self):
        self.write("capture.json", {"frames": [{"status": 1}]})  # idle frames only: never complete
        self.start_pictures()
        self.events_until(1, "window")
        time.sleep(6)  # past the capture's 5-second time-out
        self.tap({"type": "keyDown", "keyCode": 36})
        self.assertEqual(self.next_event(), {"kind": "key_combo", "keys": ["return"]})
        self.assertEqual(self.end("watch.stop")[1]["result"], {"ended": "stopped", "events": 3})
        self.assertEqual(os.listdir(self.folder), [])

    def test_a_stop_during_a_capture_ends_it_at_once(self):
        self.write("capture.json", {"frames": [{"status": 0, "delayMs": 30000}]})
        self.start_pictures()
        self.events_until(1, "window")
        begun = time.monotonic()
        self.assertEqual(self.end("watch.stop")[1]["result"], {"ended": "stopped", "events": 2})
        self.assertLess(time.monotonic() - begun, 3)
        self.assertEqual(os.listdir(self.folder), [])
        # The helper is free for the next recording at once.
        self.start_pictures()
        self.assertEqual(self.next_event()["kind"], "app")
        self.end("watch.stop")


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
