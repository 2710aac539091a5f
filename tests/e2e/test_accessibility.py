"""Accessibility queries of the helper on simulated desktops: app lists, displays, element trees
and menus with exact answers, their limits, and apps that stop answering."""
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from common import DESKTOP, Helper, HelperCase, PrivateHome  # noqa: E402
from stores import seed_contacts  # noqa: E402

PID = 4194305


def node(role, title="", value="", frame=(0, 0, 0, 0), depth=0):
    x, y, w, h = frame
    return {"role": role, "title": title, "value": value, "x": x, "y": y, "width": w, "height": h, "depth": depth}


MAIL_TREE = {
    "frame": [0, 0, 1440, 900],
    "children": [
        {"id": "main", "role": "AXWindow", "title": "Inbox", "frame": [100, 50, 900, 700], "children": [
            {"role": "AXTextField", "subrole": "AXSecureTextField", "value": "hunter2", "frame": [120, 80, 200, 24]},
            {"role": "AXButton", "title": "Send", "frame": [400, 80, 60, 24], "children": [{"ref": "main"}]},
        ]},
    ],
    "attributes": {"AXMenuBar": {"role": "AXMenuBar", "children": [
        {"title": "Mail", "enabled": True, "children": [{"role": "AXMenu", "children": [
            {"title": "Settings…", "enabled": True,
             "attributes": {"AXMenuItemCmdChar": ",", "AXMenuItemCmdModifiers": 0}},
            {"title": "Hide Others", "enabled": True,
             "attributes": {"AXMenuItemCmdChar": "H", "AXMenuItemCmdModifiers": 2}},
        ]}]},
        {"title": "Mailbox", "enabled": False, "children": [{"role": "AXMenu", "children": [
            {"title": "Slow", "hang": True},
            {"title": "Get All New Mail", "enabled": True,
             "attributes": {"AXMenuItemCmdChar": "N", "AXMenuItemCmdModifiers": 1}},
        ]}]},
    ]}},
}


class Accessibility(HelperCase):
    def setUp(self):
        super().setUp()
        self.desktop("grants.json", {"accessibility": True})

    def apps(self, running, front=None):
        self.desktop("apps.json", {"running": running, "front": front})

    def test_app_lists_front_app_and_browsers_follow_the_desktop(self):
        self.assertEqual(self.call("apps.list"), {"apps": []})
        self.assertEqual(self.call("apps.front"), {"app": None})
        self.assertEqual(self.call("browsers.front"), {"browser": False})
        self.apps([{"pid": PID, "name": "Safari", "bundleId": "com.apple.Safari"},
                   {"pid": PID + 1, "name": "Helper", "bundleId": "x.agent", "policy": "accessory"},
                   {"pid": PID + 2, "name": "Notes", "bundleId": "com.apple.Notes", "hidden": True}], front=PID)
        self.assertEqual(self.call("apps.list"), {"apps": [
            {"name": "Safari", "bundleId": "com.apple.Safari", "pid": PID, "active": True, "hidden": False},
            {"name": "Notes", "bundleId": "com.apple.Notes", "pid": PID + 2, "active": False, "hidden": True}]})
        self.assertEqual(self.call("browsers.front"), {"browser": True})
        self.apps([{"pid": PID + 2, "name": "Notes", "bundleId": "com.apple.Notes"}], front=PID + 2)
        self.assertEqual(self.call("apps.front")["app"]["name"], "Notes")
        self.assertEqual(self.call("browsers.front"), {"browser": False})

    def test_displays(self):
        self.assertEqual(self.call("screen.displays"), {"displays": []})
        self.desktop("displays.json", {"displays": [
            {"id": 1, "x": 0, "y": 0, "width": 1512, "height": 982, "scale": 2},
            {"x": 1512, "y": 0, "width": 2560, "height": 1440}]})
        self.assertEqual(self.call("screen.displays"), {"displays": [
            {"index": 0, "id": 1, "x": 0, "y": 0, "width": 1512, "height": 982, "scale": 2},
            {"index": 1, "id": 0, "x": 1512, "y": 0, "width": 2560, "height": 1440, "scale": 1}]})

    def test_tree_of_the_front_app(self):
        self.apps([{"pid": PID, "name": "Mail", "bundleId": "com.apple.mail", "ax": MAIL_TREE}], front=PID)
        answer = self.call("ax.tree")
        self.assertEqual(answer["app"], {"name": "Mail", "bundleId": "com.apple.mail", "pid": PID, "active": True,
                                         "hidden": False})
        # A secure field's value is never read; the cycle back to the window is listed once.
        self.assertEqual(answer["nodes"], [
            node("AXApplication", "Mail", frame=(0, 0, 1440, 900)),
            node("AXWindow", "Inbox", frame=(100, 50, 900, 700), depth=1),
            node("AXTextField", frame=(120, 80, 200, 24), depth=2),
            node("AXButton", "Send", frame=(400, 80, 60, 24), depth=2),
        ])
        self.assertEqual(self.call("ax.tree", {"maxNodes": 2})["nodes"], [
            node("AXApplication", "Mail", frame=(0, 0, 1440, 900)),
            node("AXWindow", "Inbox", frame=(100, 50, 900, 700), depth=1)])
        self.assertEqual(self.call("ax.tree", {"app": "Mail"})["code"], "bad_input")
        self.desktop("grants.json", {"accessibility": False})
        self.assertEqual(self.call("ax.tree"), {"code": "os_permission",
                                                "message": "This operation needs permission in System Settings."})

    def test_menus_with_shortcuts_limits_and_a_slow_item(self):
        self.apps([{"pid": PID, "name": "Mail", "bundleId": "com.apple.mail", "bundlePath": "/Applications/Mail.app",
                    "ax": MAIL_TREE}])
        expected = [
            {"path": ["Mail"], "enabled": True, "shortcut": ""},
            {"path": ["Mail", "Settings…"], "enabled": True, "shortcut": "cmd+,"},
            {"path": ["Mail", "Hide Others"], "enabled": True, "shortcut": "cmd+alt+H"},
            {"path": ["Mailbox"], "enabled": False, "shortcut": ""},
            {"path": ["Mailbox", "Get All New Mail"], "enabled": True, "shortcut": "cmd+shift+N"},
        ]
        self.helper.await_serving()
        started = time.monotonic()
        answer = self.call("ax.menus", {"app": "mail.app"})
        took = time.monotonic() - started
        self.assertEqual(answer["menus"], expected)
        self.assertEqual(answer["app"]["pid"], PID)
        self.assertGreaterEqual(took, 1.9)  # two reads of the hung item, one second each
        self.assertLess(took, 4.0)
        self.assertEqual(self.call("ax.menus", {"app": "/Applications/Mail.app", "maxItems": 2})["menus"], expected[:2])
        self.assertEqual(self.call("ax.menus", {"app": "Mail Pro"}), {"error": "not_running"})

    def test_a_hung_app_does_not_hold_up_other_requests(self):
        self.apps([{"pid": PID, "name": "Frozen", "bundleId": "x.frozen", "hang": True,
                    "ax": {"children": [{"role": "AXWindow"}]}}], front=PID)
        self.helper.await_serving()
        started = time.monotonic()
        self.helper.send("tree", "ax.tree", {})
        self.helper.send("list", "apps.list", {})
        first = self.helper.read_json(timeout=5)
        self.assertEqual(first["id"], "list")
        self.assertLess(time.monotonic() - started, 3.0)  # long before the tree's seven seconds
        tree = self.helper.read_json(timeout=15)
        self.assertEqual(tree["id"], "tree")
        # Every read of the application element gave up after one second: seven reads, no children.
        self.assertEqual(tree["result"]["nodes"], [node("")])
        self.assertGreaterEqual(time.monotonic() - started, 6.8)

    def test_reads_of_a_hung_app_hold_up_no_one_else_and_each_ends_at_its_own_bound(self):
        self.desktop("grants.json", {"accessibility": True, "contacts": 3})
        seed_contacts(self.home, [{"id": "lee", "given": "Lee", "family": "Park"}])
        self.apps([{"pid": PID, "name": "Frozen", "bundleId": "x.frozen", "hang": True,
                    "ax": {"children": [{"role": "AXWindow"}]}},
                   {"pid": PID + 1, "name": "Quick", "bundleId": "x.quick",
                    "ax": {"children": [{"role": "AXWindow", "title": "W", "children": [
                        {"role": "AXButton", "title": "OK", "actions": ["AXPress"]}]}]}}], front=PID + 1)
        self.assertIn('"OK"', self.call("ax.controls", {"app": "x.quick"})["lines"][-1])
        started = time.monotonic()
        alone = self.call("ax.controls", {"app": "x.frozen"}, timeout=30)
        bound = time.monotonic() - started  # what one read of the hung app takes on an idle helper
        self.assertEqual(alone, {"error": "app_error", "app": "Frozen"})

        hung = 32
        sent = time.monotonic()
        for i in range(hung):
            self.helper.send("hung%d" % i, "ax.controls", {"app": "x.frozen"})
        self.helper.send("quick", "ax.controls", {"app": "x.quick"})
        self.helper.send("pdf", "pdf.text", {"path": self.home.path("missing.pdf")})
        self.helper.send("search", "contacts.search", {"query": "lee"})
        answered = {}
        while len(answered) < hung + 3:
            line = self.helper.read_json(timeout=bound * 3 + 10)
            answered[line["id"]] = (time.monotonic() - sent, line)
        for name in ("quick", "pdf", "search"):
            self.assertLess(answered[name][0], 1.0, name)  # not behind the hung reads
        self.assertEqual(answered["search"][1]["result"]["contacts"][0]["id"], "lee")
        for i in range(hung):
            took, line = answered["hung%d" % i]
            self.assertEqual(line["result"], alone)
            self.assertLess(took, bound + 2.0)  # together, each at its own bound


if __name__ == "__main__":
    unittest.main()
