"""Controls of other apps on simulated desktops, the helper as a process: exact "ax.controls"
answers with their references, presses, fills and focus checked in the effects log, finds with
ambiguity and "nth", menu paths, a hung app, waking an app, opening in the background and the
guide's three operations."""
import json
import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from common import DESKTOP, Helper, HelperCase, PrivateHome  # noqa: E402

PID = 4194305
REF = re.compile(r"c(\d+)([a-km-np-z]{6})$")

MAIL_TREE = {
    "attributes": {
        "AXMenuBar": {"role": "AXMenuBar", "children": [
            {"role": "AXMenuBarItem", "title": "Edit", "children": [{"role": "AXMenu", "children": [
                {"id": "paste", "role": "AXMenuItem", "title": "Paste", "actions": ["AXPress", "AXPick"]},
            ]}]},
            {"role": "AXMenuBarItem", "title": "Window", "children": [{"role": "AXMenu", "children": [
                {"id": "inboxWindow", "role": "AXMenuItem", "title": "Inbox", "actions": ["AXPick"],
                 "attributes": {"AXIdentifier": "makeKeyAndOrderFront:"}},
                {"id": "inboxCommand", "role": "AXMenuItem", "title": "Inbox…", "actions": ["AXPick"]},
            ]}]},
        ]},
        "AXFocusedWindow": {"ref": "main"},
    },
    "children": [
        {"id": "main", "role": "AXWindow", "title": "Inbox", "children": [
            {"id": "send", "role": "AXButton", "title": "Send", "actions": ["AXPress"]},
            {"id": "to", "role": "AXTextField", "placeholder": "To", "settable": ["AXValue", "AXFocused"]},
            {"id": "secret", "role": "AXTextField", "subrole": "AXSecureTextField", "title": "Password",
             "settable": ["AXValue", "AXFocused"]},
            {"id": "save1", "role": "AXButton", "title": "Save", "actions": ["AXPress"]},
            {"id": "save2", "role": "AXButton", "title": "Save…", "actions": ["AXPress"]},
            {"role": "AXPopUpButton", "title": "Size", "value": "Large", "enabled": False},
            {"role": "AXCheckBox", "title": "Flag", "value": 1, "actions": ["AXPress"]},
        ]},
    ],
}


class Controls(HelperCase):
    def setUp(self):
        super().setUp()
        self.desktop("grants.json", {"accessibility": True})

    def mail(self, extra=None, **app):
        entry = {"pid": PID, "name": "Mail", "bundleId": "com.apple.mail", "ax": MAIL_TREE}
        entry.update(app)
        self.desktop("apps.json", {"running": [entry] + (extra or []), "front": PID})

    def test_read_answers_lines_with_references(self):
        self.mail()
        answer = self.call("ax.controls")
        lines = answer.pop("lines")
        self.assertEqual(answer, {"app": {"name": "Mail", "bundleId": "com.apple.mail", "pid": PID}, "kind": "app",
                                  "truncated": False, "vantle": False})
        g = REF.search(lines[1].split()[1]).group(2)
        self.assertEqual(lines, [
            'window "Inbox"',
            '  button c1%s "Send"' % g,
            '  text field c2%s (shows "To")' % g,
            '  password field c3%s "Password" = (hidden)' % g,
            '  button c4%s "Save"' % g,
            '  button c5%s "Save…"' % g,
            '  pop up button c6%s "Size" = "Large" (dimmed)' % g,
            '  checkbox c7%s "Flag" on' % g,
        ])
        # The next read numbers on; the first read's references are stale.
        again = self.call("ax.controls", {"app": "com.apple.mail", "maxLines": 2})
        self.assertEqual(again["lines"], ['window "Inbox"', '  button c8%s "Send"' % g])
        self.assertTrue(again["truncated"])
        self.assertEqual(self.call("ax.press", {"ref": "c1" + g}), {"error": "stale", "ref": "c1" + g})
        self.assertEqual(self.call("ax.press", {"ref": "c8" + g})["pressed"], 'button "Send"')
        self.assertEqual(self.effects()[-1]["element"], "#send")
        self.assertEqual(self.effects()[-1]["action"], "AXPress")
        # Refusals of the line format's controls.
        self.assertEqual(self.call("ax.controls", {"maxLines": 0})["code"], "bad_input")
        self.assertEqual(self.call("ax.controls", {"app": "Nothing"}), {"error": "not_running", "app": "Nothing"})

    def test_find_ambiguity_nth_and_menu_paths(self):
        self.mail()
        ambiguous = self.call("ax.press", {"app": "Mail", "find": {"name": "save"}})
        self.assertEqual(ambiguous["error"], "ambiguous")
        self.assertEqual([m.split()[0:1] + m.split()[2:] for m in ambiguous["matches"]],
                         [["button", '"Save"'], ["button", '"Save…"']])
        pressed = self.call("ax.press", {"app": "Mail", "find": {"role": "button", "name": "Save", "nth": 2}})
        self.assertEqual(pressed["pressed"], 'button "Save…"')
        self.assertEqual(self.effects()[-1]["element"], "#save2")
        self.assertEqual(self.call("ax.press", {"app": "Mail", "find": {"name": "Size"}})["reason"], "dimmed")
        # A menu item is picked; the window-list entry of the same title is skipped for a command.
        self.assertEqual(self.call("ax.press", {"app": "Mail", "menu": ["window", "Inbox..."], "command": True})
                         ["pressed"], 'menu item "Inbox…"')
        self.assertEqual(self.effects()[-1], dict(self.effects()[-1], element="#inboxCommand", action="AXPick"))
        self.assertEqual(self.call("ax.press", {"app": "Mail", "menu": ["Window", "Inbox"]}),
                         {"error": "not_found", "app": "Mail", "menu": ["Window", "Inbox"]})

    def test_fill_focus_and_the_secure_field(self):
        self.mail()
        filled = self.call("ax.set", {"app": "Mail", "find": {"name": "to"}, "text": "bob@example.com"})
        self.assertEqual(filled, {"done": True, "app": {"name": "Mail", "bundleId": "com.apple.mail", "pid": PID},
                                  "set": 'text field = "bob@example.com"', "answered": True, "took": True})
        focused = self.call("ax.focus", {"app": "Mail", "find": {"role": "text field", "name": "To"}})
        self.assertEqual(focused["focused"], 'text field = "bob@example.com" (focused)')
        self.assertEqual(self.call("ax.set", {"app": "Mail", "find": {"name": "Password"}, "text": "hunter2"}),
                         {"error": "secure_field", "app": "Mail"})
        read = self.call("ax.controls", {"app": "Mail"})
        secret = next(line.split()[2] for line in read["lines"] if "password field" in line)
        self.assertEqual(self.call("ax.focus", {"ref": secret}), {"error": "secure_field", "app": "Mail"})
        with open(self.home.path(DESKTOP, "effects.log")) as f:
            self.assertNotIn("hunter2", f.read())

    def test_a_hung_app_answers_within_its_bounds(self):
        self.mail(extra=[{"pid": PID + 1, "name": "Frozen", "bundleId": "x.frozen", "hang": True,
                          "ax": {"children": [{"role": "AXWindow"}]}}])
        self.helper.await_serving()
        started = time.monotonic()
        self.helper.send("frozen", "ax.controls", {"app": "Frozen"})
        self.helper.send("mail", "ax.controls", {"app": "Mail"})
        first = self.helper.read_json(timeout=10)
        self.assertEqual(first["id"], "mail")
        self.assertLess(time.monotonic() - started, 2.5)
        frozen = self.helper.read_json(timeout=15)
        self.assertEqual(frozen["result"], {"error": "app_error", "app": "Frozen"})
        self.assertLess(time.monotonic() - started, 8.0)

    def test_waking_an_app(self):
        self.mail(manualAccessibility=True)
        answer = self.call("ax.controls", {"app": "Mail"})
        self.assertEqual(answer["lines"][1][:9], "  button ")
        wake = [e for e in self.effects() if e.get("attribute") == "AXManualAccessibility"]
        self.assertEqual(len(wake), 1)
        self.assertEqual(wake[0]["value"], True)
        self.call("ax.controls", {"app": "Mail"})
        self.assertEqual(len([e for e in self.effects() if e.get("attribute") == "AXManualAccessibility"]), 1)

    def test_open_in_the_background(self):
        self.desktop("apps.json", {
            "running": [],
            "installed": [{"bundleId": "com.apple.Notes", "name": "Notes", "path": "/Applications/Notes.app"},
                          {"bundleId": "com.example.pushy", "name": "Pushy", "path": "/Applications/Pushy.app",
                           "forward": True},
                          {"bundleId": "com.apple.Safari", "name": "Safari", "path": "/Applications/Safari.app",
                           "launchMs": 200}],
            "handlers": {"https": "/Applications/Safari.app"}})
        opened = self.call("apps.openBackground", {"app": "notes"})
        self.assertEqual(opened["done"], True)
        self.assertEqual(opened["app"]["name"], "Notes")
        self.assertFalse(opened["forward"])
        effect = [e for e in self.effects() if e["effect"] == "open"][-1]
        self.assertEqual((effect["path"], effect["activates"]), ("/Applications/Notes.app", False))
        started = time.monotonic()
        link = self.call("apps.openBackground", {"url": "https://example.com/"})
        self.assertGreaterEqual(time.monotonic() - started, 0.45)  # launch, then the settling pause
        self.assertEqual(link["app"]["bundleId"], "com.apple.Safari")
        self.assertEqual([e for e in self.effects() if e["effect"] == "open"][-1]["url"], "https://example.com/")
        self.assertTrue(self.call("apps.openBackground", {"app": "/Applications/Pushy.app"})["forward"])
        self.assertEqual(self.call("apps.openBackground", {"app": "/Applications/Pushy"}),
                         {"error": "missing_app", "app": "/Applications/Pushy"})
        self.assertEqual(self.call("apps.openBackground", {"app": "Missing"}), {"error": "missing_app", "app": "Missing"})
        self.assertEqual(self.call("apps.openBackground", {"url": "file:///etc/passwd"})["message"],
                         "Open a file with computer_apps open_file.")

    def test_guide(self):
        self.mail(extra=[{"pid": PID + 1, "name": "SecurityAgent", "bundleId": "com.apple.SecurityAgent",
                          "policy": "prohibited"}])
        with open(self.home.path(DESKTOP, "apps.json")) as f:
            apps = json.load(f)
        self.desktop("apps.json", dict(apps, windows=[
            {"pid": PID, "layer": 0, "alpha": 1, "bounds": [10, 20, 800, 600], "number": 7},
            {"pid": PID + 1, "layer": 1500, "bounds": [0, 0, 300, 200]},
            {"pid": PID, "layer": 1500, "bounds": [0, 0, 300, 200]},
            {"pid": PID, "layer": 0, "alpha": 0, "bounds": [0, 0, 300, 200]},
            {"pid": PID, "layer": 0, "bounds": [0, 0, 300, 200], "raw": {"kCGWindowOwnerPID": "not a number"}},
        ]))
        windows = self.call("guide.windows")
        self.assertTrue(windows["trusted"])
        self.assertEqual(windows["windows"], [
            {"z": 0, "pid": PID, "bundleId": "com.apple.mail", "owner": "Mail", "layer": 0, "x": 10, "y": 20,
             "width": 800, "height": 600, "number": 7},
            {"z": 1, "pid": PID + 1, "bundleId": "com.apple.SecurityAgent", "owner": "SecurityAgent", "layer": 1500,
             "x": 0, "y": 0, "width": 300, "height": 200, "number": 0}])
        self.assertEqual(self.call("guide.touchId"), {"touchId": False})
        self.desktop("biometry.json", {"canEvaluate": True, "type": "touchId"})
        self.assertEqual(self.call("guide.touchId"), {"touchId": True})
        found = self.call("guide.find", {"app": "com.apple.mail", "title": "SEND"})
        self.assertEqual((found["found"], found["pid"]), (True, PID))
        self.assertEqual(self.call("guide.find", {"app": "com.apple.mail", "title": "Nowhere"}),
                         {"trusted": True, "found": False})
        self.assertEqual(self.call("guide.find", {"app": "x.none", "title": "Send"}),
                         {"trusted": True, "error": "not_running"})
        self.assertEqual(self.call("guide.find", {"app": "com.apple.mail", "role": "AXButton"})["message"],
                         "Name the control by identifier or title.")


if __name__ == "__main__":
    unittest.main()
