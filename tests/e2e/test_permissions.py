"""Privacy permissions of the helper on simulated desktops: every state, changes while it runs,
prompts, and automation probing with its remembered answers."""
import fcntl
import json
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from common import DESKTOP, Helper, HelperCase, PrivateHome, wait_until  # noqa: E402

MAIL = "com.apple.mail"
PID = 4194305
DEFAULTS = ".vantle-platform/defaults/ai.vantle.helper.json"


def installed(bundle_id, name, **extra):
    return dict({"bundleId": bundle_id, "name": name, "path": "/Applications/%s.app" % name}, **extra)


class Permissions(HelperCase):
    def defaults(self):
        try:
            with open(self.home.path(DEFAULTS)) as f:
                return json.load(f)
        except FileNotFoundError:
            return {}

    def test_nothing_granted_on_an_empty_mac(self):
        self.assertEqual(self.call("permissions.status"), {
            "accessibility": "denied", "screen_recording": "denied", "input_monitoring": "not_asked",
            "contacts": "not_asked", "calendar": "not_asked",
            "automation": {"messages": "missing_app", "mail": "missing_app", "system_events": "missing_app",
                           "safari": "missing_app"},
            "asking": []})
        self.assertEqual(self.effects(), [])

    def test_every_state_and_a_change_while_running(self):
        rows = [  # grants.json values and the answer's five plain keys
            ({"accessibility": True, "screenRecording": True, "inputMonitoring": 0, "contacts": 3, "calendar": 3},
             ["granted", "granted", "granted", "granted", "granted"]),
            ({"inputMonitoring": 1, "contacts": 1, "calendar": 1}, ["denied", "denied", "denied", "denied", "denied"]),
            ({"inputMonitoring": 2, "contacts": 2, "calendar": 2}, ["denied", "denied", "not_asked", "denied", "denied"]),
            ({"inputMonitoring": 7, "contacts": 4, "calendar": 4}, ["denied", "denied", "not_asked", "unknown", "denied"]),
        ]
        keys = ["accessibility", "screen_recording", "input_monitoring", "contacts", "calendar"]
        for grants, expected in rows:
            with self.subTest(grants=grants):
                self.desktop("grants.json", grants)
                answer = self.call("permissions.status")
                self.assertEqual([answer[k] for k in keys], expected)

    def test_automation_states_from_checks_and_memory(self):
        self.desktop("apps.json", {
            "running": [{"pid": PID, "bundleId": MAIL, "name": "Mail"},
                        {"pid": PID + 1, "bundleId": "com.apple.MobileSMS", "name": "Messages"},
                        {"pid": PID + 2, "bundleId": "com.apple.systemevents", "name": "System Events"}],
            "installed": [installed(MAIL, "Mail"), installed("com.apple.MobileSMS", "Messages"),
                          installed("com.apple.systemevents", "System Events"), installed("com.apple.Safari", "Safari")]})
        self.desktop("grants.json", {"automation": {MAIL: {"status": 0}, "com.apple.MobileSMS": {"status": -1743},
                                                    "com.apple.systemevents": {"status": -1744}}})
        self.assertEqual(self.call("permissions.status")["automation"],
                         {"mail": "granted", "messages": "denied", "system_events": "not_asked", "safari": "unknown"})
        # Definite answers are remembered; Safari is not running, so its check gives no usable status.
        self.assertEqual(self.defaults(), {"automation.com.apple.mail": "granted",
                                           "automation.com.apple.MobileSMS": "denied",
                                           "automation.com.apple.systemevents": "not_asked"})
        self.home.write_json(DEFAULTS, {"automation.com.apple.Safari": "granted"})
        self.assertEqual(self.call("permissions.status")["automation"]["safari"], "granted")
        self.home.write_json(DEFAULTS, {"automation.com.apple.Safari": "Granted"})
        self.assertEqual(self.call("permissions.status")["automation"]["safari"], "unknown")

    def test_a_lock_held_by_another_process_delays_neither_answers_nor_shutdown(self):
        self.desktop("apps.json", {"running": [{"pid": PID, "bundleId": MAIL, "name": "Mail"}],
                                   "installed": [installed(MAIL, "Mail")]})
        self.desktop("grants.json", {"automation": {MAIL: {"status": 0}}})
        os.makedirs(os.path.dirname(self.home.path(DEFAULTS)), exist_ok=True)
        with open(self.home.path(DEFAULTS.replace(".json", ".lock")), "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            # The write of the definite answer is skipped; the answer itself comes.
            self.assertEqual(self.call("permissions.status", timeout=5)["automation"]["mail"], "granted")
            self.assertEqual(self.defaults(), {})
            self.helper.send("late", "permissions.status")
            time.sleep(0.2)
            started = time.monotonic()
            self.helper.terminate()
            self.assertEqual(self.helper.wait(5), 0)
            self.assertLess(time.monotonic() - started, 1.0)

    def test_a_slow_check_answers_unknown_after_a_second_and_a_half(self):
        self.desktop("apps.json", {"running": [{"pid": PID, "bundleId": MAIL}], "installed": [installed(MAIL, "Mail")]})
        self.desktop("grants.json", {"automation": {MAIL: {"status": -1743, "checkMs": 5000}}})
        self.helper.await_serving()
        started = time.monotonic()
        answer = self.call("permissions.status")
        took = time.monotonic() - started
        self.assertEqual(answer["automation"]["mail"], "unknown")
        self.assertEqual(answer["asking"], ["mail"])  # its passive check is still in flight
        self.assertGreaterEqual(took, 1.4)
        self.assertLess(took, 4.0)  # well before the check's five seconds, even on a loaded machine
        # The check's late answer is still remembered.
        wait_until(lambda: self.defaults() == {"automation.com.apple.mail": "denied"}, "remembered")

    def test_request_launches_hidden_asks_remembers_and_quits(self):
        self.desktop("apps.json", {"installed": [installed(MAIL, "Mail", launchMs=200)]})
        self.desktop("grants.json", {"automation": {MAIL: {"status": -1744, "ask": 0}}})
        self.assertEqual(self.call("permissions.request", {"kind": "automation_mail"}), {"state": "granted"})
        kinds = [(e["effect"], e.get("kind")) for e in self.effects()]
        self.assertEqual(kinds, [("open", None), ("prompt", "automation"), ("quit", None)])
        opened = self.effects()[0]
        self.assertEqual((opened["hides"], opened["activates"]), (True, False))
        self.assertEqual(self.defaults(), {"automation.com.apple.mail": "granted"})
        self.assertEqual(self.call("permissions.status")["automation"]["mail"], "granted")  # remembered

    def test_a_second_request_while_asking_answers_asking(self):
        self.desktop("apps.json", {"running": [{"pid": PID, "bundleId": MAIL}], "installed": [installed(MAIL, "Mail")]})
        self.desktop("grants.json", {"automation": {MAIL: {"status": -1744, "ask": -1743, "askMs": 2500}}})
        self.helper.send("ask", "permissions.request", {"kind": "automation_mail"})
        wait_until(lambda: self.effects(), "prompted")  # the first request is asking
        self.assertEqual(self.call("permissions.request", {"kind": "automation_mail"}), {"state": "unknown", "asking": True})
        status = self.call("permissions.status")
        self.assertEqual((status["automation"]["mail"], status["asking"]), ("unknown", ["mail"]))
        first = self.helper.read_json(timeout=10)
        self.assertEqual(first, {"id": "ask", "ok": True, "result": {"state": "denied"}})
        self.assertEqual([e["kind"] for e in self.effects()], ["automation"])  # one prompt only
        self.assertEqual([e["effect"] for e in self.effects()], ["prompt"])   # running before: not quit

    def test_system_events_is_launched_hidden_and_left_running(self):
        self.desktop("apps.json", {"installed": [installed("com.apple.systemevents", "System Events")]})
        self.desktop("grants.json", {"automation": {"com.apple.systemevents": {"status": 0}}})
        self.assertEqual(self.call("permissions.status")["automation"]["system_events"], "unknown")  # not running
        self.assertEqual(self.effects(), [])
        self.assertEqual(self.call("permissions.status", {"system_events": True})["automation"]["system_events"], "granted")
        self.assertEqual([e["effect"] for e in self.effects()], ["open"])
        apps = self.call("apps.list")["apps"]
        self.assertEqual([(a["name"], a["hidden"]) for a in apps], [("System Events", True)])

    def test_requests_prompt_and_report(self):
        self.desktop("grants.json", {"prompts": {"accessibility": "allow", "contacts": "allow", "calendar": "error",
                                                 "inputMonitoring": "deny", "screenRecording": "deny"}})
        self.assertEqual(self.call("permissions.request", {"kind": "accessibility"}), {"state": "denied"})
        self.assertEqual(self.call("permissions.status")["accessibility"], "granted")  # the user's choice
        self.assertEqual(self.call("permissions.request", {"kind": "accessibility"}), {"state": "granted"})
        self.assertEqual(self.call("permissions.request", {"kind": "screen_recording"}), {"state": "denied"})
        self.assertEqual(self.call("permissions.request", {"kind": "input_monitoring"}), {"state": "denied"})
        self.assertEqual(self.call("permissions.request", {"kind": "contacts"}), {"state": "granted"})
        self.assertEqual(self.call("permissions.request", {"kind": "calendar"})["code"], "helper_failed")
        self.assertEqual(self.call("permissions.request", {"kind": "automation_safari"}), {"state": "missing_app"})
        self.assertEqual(self.call("permissions.request", {"kind": "automation_notes"})["code"], "bad_input")
        prompts = [e["kind"] for e in self.effects() if e["effect"] == "prompt"]
        self.assertEqual(prompts, ["accessibility", "screenRecording", "inputMonitoring", "contacts", "calendar"])


if __name__ == "__main__":
    unittest.main()
