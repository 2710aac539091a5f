"""Keyboard and mouse input of the helper on simulated desktops: the exact events each action
posts (read from the effects log), busy, release and stopping, failed event creation, shutting
down during a long run, idle readings, and giving the focus back from a browser."""
import json
import math
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import common  # noqa: E402
from common import Helper, PrivateHome, wait_until  # noqa: E402

DESKTOP = ".vantle-platform/desktop"
NOTES, SAFARI, AGENT = 4194305, 4194306, 4194307
WITHIN_MS = 3000  # wide, so that a slow helper still sees Safari come forward inside the window


def now_ms():
    return time.time() * 1000


class Desk(common.Desk):
    """The state folder, with the posted events read back."""

    def posted(self):
        """The posted events without their time and effect name."""
        out = []
        for e in self.effects("post"):
            del e["at"], e["effect"]
            for axis in ("x", "y"):
                if axis in e:
                    e[axis] = round(e[axis], 9)
            out.append(e)
        return out


def mouse(type, x, y, button=0, clicks=1, source=1):
    return {"type": type, "x": x, "y": y, "button": button, "clickState": clicks, "source": source}


def key(code, down, flags=0, source=1, text=""):
    return {"type": "keyDown" if down else "keyUp", "keyCode": code, "down": down, "flags": flags, "text": text,
            "source": source}


class Base(unittest.TestCase):
    def setUp(self):
        self.home = PrivateHome()
        self.desk = Desk(self.home)
        self.desk.write("grants.json", {"accessibility": True})
        self.desk.write("displays.json", {"displays": [{"id": 3, "x": 0, "y": 0, "width": 1440, "height": 900}]})
        self.helper = Helper(self.home)
        self.count = 0

    def tearDown(self):
        self.helper.stop()
        self.home.close()

    def call(self, op, args=None, timeout=15.0):
        self.count += 1
        return self.helper.answer("r%d" % self.count, op, args, timeout)

    def run_actions(self, actions, id="run"):
        self.helper.send(id, "input.run", {"display": 0, "actions": actions})

    def await_posted(self, count):
        """Waits until `count` events are posted: the run is past them."""
        wait_until(lambda: len(self.desk.posted()) >= count, "%d events posted" % count)

    def assert_keys_balanced(self):
        held = set()
        for e in self.desk.posted():
            if e["type"] == "keyDown":
                held.add(e["keyCode"])
            elif e["type"] == "keyUp":
                held.discard(e["keyCode"])
        self.assertEqual(held, set())


class Input(Base):
    def test_each_action_posts_its_exact_events(self):
        actions = [{"type": "click", "x": 10, "y": 20},
                   {"type": "double_click", "x": 5, "y": 6},
                   {"type": "drag", "x": 0, "y": 0, "to_x": 100, "to_y": 40},
                   {"type": "key", "keys": ["CMD", "Shift", "4"]},
                   {"type": "type", "text": "h\u00e9\U0001F44D\U0001F3FD"},
                   {"type": "scroll", "dx": 5, "dy": -3}]
        self.assertEqual(self.call("input.run", {"display": 0, "actions": actions}),
                         {"id": "r1", "ok": True, "result": {"done": 6}})
        drag = [mouse("leftMouseDragged", 5 * k, 2 * k) for k in range(1, 21)]
        self.assertEqual(self.desk.posted(), [
            mouse("leftMouseDown", 10, 20), mouse("leftMouseUp", 10, 20),
            mouse("leftMouseDown", 5, 6), mouse("leftMouseUp", 5, 6),
            mouse("leftMouseDown", 5, 6, clicks=2), mouse("leftMouseUp", 5, 6, clicks=2),
            mouse("leftMouseDown", 0, 0), *drag, mouse("leftMouseUp", 100, 40),
            key(55, True, 0x120000), key(56, True, 0x120000), key(21, True, 0x120000),
            key(21, False, source=2), key(56, False, source=3), key(55, False, source=4),
            key(0, True, text="h"), key(0, False, text="h"), key(0, True, text="\u00e9"), key(0, False, text="\u00e9"),
            key(0, True, text="\U0001F44D\U0001F3FD"), key(0, False, text="\U0001F44D\U0001F3FD"),
            {"type": "scrollWheel", "units": "pixel", "wheelCount": 2, "wheel1": -3, "wheel2": 5, "wheel3": 0,
             "source": 1}])
        self.assertEqual(self.call("input.release")["result"], {"released": 0})

    def test_busy_then_release_stops_the_run_with_nothing_held(self):
        self.run_actions([{"type": "type", "text": "abc"}, {"type": "wait", "ms": 5000},
                          {"type": "key", "keys": ["cmd", "c"]}])
        self.await_posted(6)  # typed: the run is in its wait
        self.assertEqual(self.call("input.run", {"display": 0, "actions": [{"type": "wait", "ms": 0}]})["error"],
                         {"code": "busy", "message": "Another input operation is running."})
        self.assertEqual(self.call("input.release")["result"], {"released": 0})
        # A wait is not cut short: the run stops at its next check, once the wait is over.
        self.assertEqual(self.helper.read_json(timeout=5 + 15), {"id": "run", "ok": False, "error": {
            "code": "stopped", "message": "Stopped on this computer."}})
        self.assertEqual([e["text"] for e in self.desk.posted()], ["a", "a", "b", "b", "c", "c"])
        self.assert_keys_balanced()
        # The next run starts at once.
        self.assertEqual(self.call("input.run", {"display": 0, "actions": [{"type": "move", "x": 1, "y": 1}]})["result"],
                         {"done": 1})

    def test_a_failed_event_mid_combination_releases_the_held_keys_first(self):
        self.desk.write("input.json", {"failEvents": {"nth": 3}})
        answer = self.call("input.run", {"display": 0, "actions": [{"type": "key", "keys": ["cmd", "shift", "4"]}]})
        self.assertEqual(answer["error"], {"code": "helper_failed",
                                           "message": "A keyboard or mouse event could not be created."})
        self.assertEqual(self.desk.posted(), [key(55, True, 0x120000), key(56, True, 0x120000),
                                              key(56, False, source=2), key(55, False, source=3)])

    def test_refusals(self):
        click = [{"type": "click", "x": 1, "y": 1}]
        self.assertEqual(self.call("input.run", {"display": 1, "actions": click})["error"]["code"], "bad_input")
        self.assertEqual(self.call("input.run", {"actions": click})["error"]["code"], "bad_input")  # "display" required
        self.desk.write("grants.json", {})
        self.assertEqual(self.call("input.run", {"display": 0, "actions": click})["error"]["code"], "os_permission")
        self.assertEqual(self.desk.posted(), [])

    def test_idle_and_presses_readings(self):
        self.assertEqual(self.call("input.idle")["result"], {"seconds": 0, "secureInput": False})
        self.assertEqual(self.call("apps.presses")["result"], {"seconds": None})
        now = now_ms()
        self.desk.write("input.json", {"lastInput": {"default": now - 60000, "mouseMoved": now - 5000,
                                                     "keyUp": now - 9000}, "secureInput": True})
        idle = self.call("input.idle")["result"]
        self.assertTrue(idle["secureInput"])
        self.assertAlmostEqual(idle["seconds"], 5, delta=2)
        self.assertAlmostEqual(self.call("apps.presses")["result"]["seconds"], 9, delta=2)
        self.desk.write("input.json", {"lastInput": {"default": now - 60000, "keyDown": "nan"}})
        self.assertEqual(self.call("apps.presses")["result"], {"seconds": None})


class Ending(Base):
    def long_run(self):
        """Starts a run of cmd+a and twenty seconds of waits, and returns once it is in its waits: the
        helper is serving by then, so a signal reaches its handling, however slowly it started."""
        self.run_actions([{"type": "key", "keys": ["cmd", "a"]}, {"type": "wait", "ms": 10000},
                          {"type": "wait", "ms": 10000}])
        self.await_posted(4)

    def test_sigterm_during_a_long_run(self):
        self.long_run()
        started = time.monotonic()
        self.helper.terminate()
        self.assertEqual(self.helper.wait(5), 0)
        self.assertLess(time.monotonic() - started, 2)
        self.assert_keys_balanced()

    def test_sigterm_writes_the_cancelled_run_s_answer_before_exiting(self):
        self.long_run()
        self.helper.terminate()
        answer = self.helper.read_json(timeout=5)
        self.assertEqual((answer["id"], answer["ok"], answer["error"]["code"]), ("run", False, "helper_failed"))
        self.assertIsNone(self.helper.read_line(timeout=5))
        self.assertEqual(self.helper.wait(5), 0)

    def test_end_of_input_during_a_long_run(self):
        self.long_run()
        started = time.monotonic()
        self.helper.close_input()
        self.assertEqual(self.helper.wait(10), 0)
        self.assertLess(time.monotonic() - started, 5)
        self.assert_keys_balanced()


class FocusBack(unittest.TestCase):
    """Notes in front when the helper starts, then Safari: the focus goes back to Notes."""

    def setUp(self):
        self.home = PrivateHome()
        self.desk = Desk(self.home)
        self.desk.write("grants.json", {"accessibility": True})
        self.notes = {"pid": NOTES, "name": "Notes", "bundleId": "com.apple.Notes", "launchDate": 1765000000.0}
        self.helper = None

    def tearDown(self):
        if self.helper:
            self.helper.stop()
        self.home.close()

    def start(self, before=None, pressed=-60.0):
        """Starts the helper with `before` in front, then brings Safari forward at the start of the
        window around the moment it returns; the person's last press is `pressed` seconds from the
        window's start."""
        before = before or self.notes
        self.running = [before, {"pid": SAFARI, "name": "Safari", "bundleId": "com.apple.Safari"}]
        self.desk.write("apps.json", {"front": before["pid"], "running": self.running})
        self.helper = Helper(self.home)
        self.helper.answer("ready", "apps.presses")  # the app in front at start-up is recorded by now
        opens = math.ceil(now_ms()) + 1  # the window opens after that record...
        self.desk.write("input.json", {"lastInput": {"default": opens + pressed * 1000}})
        wait_until(lambda: now_ms() > opens, "past the window's start")
        self.desk.write("apps.json", {"front": SAFARI, "running": self.running})  # ...and Safari comes in it
        return opens + WITHIN_MS

    def give_back(self, at, within=WITHIN_MS):
        """The answer once the helper has recorded Safari coming forward. Until then it finds no app
        before Safari in the window and answers "none", which changes nothing."""
        def answered():
            result = self.helper.answer("fb", "apps.frontBack", {"at": int(at), "withinMs": within}, 10)["result"]
            return None if result == {"given": False, "reason": "none"} else result
        return wait_until(answered, "past \"none\"")

    def test_gives_the_focus_back(self):
        at = self.start()
        self.assertEqual(self.give_back(at), {"given": True, "app": "Notes"})
        self.assertEqual(self.desk.effects("activate")[-1]["pid"], NOTES)
        with open(self.home.path(DESKTOP, "apps.json")) as f:
            self.assertEqual(json.load(f)["front"], NOTES)
        # Notes is in front now, not a browser.
        self.assertEqual(self.give_back(at), {"given": False, "reason": "not_in_front"})

    def test_refuses_an_app_that_does_not_answer(self):
        self.notes["hang"] = True
        at = self.start()
        self.assertEqual(self.give_back(at), {"given": False, "reason": "refused", "app": "Notes"})

    def test_the_person_vantle_and_late(self):
        at = self.start(pressed=-0.7)  # after the window's start less 1.0 s
        self.assertEqual(self.give_back(at), {"given": False, "reason": "person"})
        self.assertEqual(self.give_back(at - 60000, 0), {"given": False, "reason": "late"})
        self.assertEqual(self.desk.effects("activate"), [])

    def test_never_to_the_assistant(self):
        at = self.start(before={"pid": AGENT, "name": "Vantle", "bundleId": "ai.vantle.app"})
        self.assertEqual(self.give_back(at), {"given": False, "reason": "vantle", "input": False})
        self.assertEqual(self.desk.effects("activate"), [])


if __name__ == "__main__":
    unittest.main()
