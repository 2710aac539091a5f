"""Installing the extension, the helper as a process with a simulated Chrome: through the Chrome
Web Store (with a profile folder, and into Chrome's caution window), through loading unpacked (the
folder typed into the folder window's own panel service and selected), a stop while the folder
window is open, a failure that cancels it, a deadline passing, and an extension already on."""
import os
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "fixtures"))
from common import Helper, PrivateHome  # noqa: E402
from simulated_chrome import PID, ChromeDesktop, card  # noqa: E402
from simulated_install import (PANEL, PROFILE, STORE, chrome_program, install_chrome, panels,  # noqa: E402
                               starts)

ID = "bfmiaieppjjeheakhklnkabemmlbihmk"
NAME = "Vantle"
UNPACKED_STEPS = ["pressed File, New Window in the profile in front", "pressed Window, Extensions",
                  "turned on Developer mode", "pressed Load unpacked",
                  "posted Command-Shift-G to the folder window's own service, process %d" % PANEL,
                  "set the folder's path through Accessibility",
                  "posted Return to the folder window's own service, process %d" % PANEL, "pressed Select"]


def now_ms():
    return int(time.time() * 1000)


class ChromeInstall(unittest.TestCase):
    def setUp(self):
        self.home = PrivateHome()
        self.desk = ChromeDesktop(self.home)
        self.desk.trust()
        self.program = chrome_program(self.home)
        self.folder = tempfile.mkdtemp(prefix="vantle-extension-")  # a real folder to load
        self.helper = Helper(self.home)
        self.count = 0

    def tearDown(self):
        self.helper.stop()
        self.home.close()
        os.rmdir(self.folder)

    def chrome(self, **options):
        app = install_chrome(ID, NAME, self.program, **options)
        self.desk.write("apps.json", {"running": [app], "front": PID})
        self.desk.write("panels.json", panels())

    def call(self, args, timeout=60.0):
        self.count += 1
        line = self.helper.answer("r%d" % self.count, "chrome.installVantle", args, timeout)
        return line.get("result", line.get("error"))

    def args(self, **more):
        return dict({"app": str(PID), "ids": [ID], "name": NAME, "before": now_ms() + 120000,
                     "folder": self.folder}, **more)

    def effects(self, kind):
        return [e for e in self.desk.effects() if e.get("effect") == kind]

    def test_loading_unpacked(self):
        self.chrome()
        answer = self.call(self.args(folder=self.folder + "/"))
        self.assertEqual(answer, {"installed": True, "added": True, "pressed": False, "steps": UNPACKED_STEPS,
                                  "screenReader": "put_back", "pid": PID})
        # The keys went to the panel service alone; the folder typed was the real one.
        self.assertEqual([(e["pid"], e["key"]) for e in self.effects("key")],
                         [(PANEL, "Command-Shift-G"), (PANEL, "Return")])
        typed = [e["value"] for e in self.effects("set") if e.get("attribute") == "AXValue"]
        self.assertEqual(typed, [self.folder + "/"])

    def test_a_folder_the_panel_cannot_show_cancels_it(self):
        self.chrome()
        answer = self.call(self.args(folder=self.folder + "/missing"))
        self.assertEqual(answer["reason"], "wrong_folder")
        self.assertEqual(answer["steps"][-1], "pressed Cancel in the folder window")
        self.assertIn("#cancel", [e["element"] for e in self.effects("action")])

    def test_a_stop_while_the_folder_window_is_open_leaves_it_open(self):
        self.chrome()
        self.desk.write("panels.json", panels(field=""))  # the go-to field never opens
        self.helper.send("run", "chrome.installVantle", self.args())
        self.desk.wait_for(lambda: self.effects("key"), 60)
        self.assertEqual(self.helper.answer("s", "chrome.stop", None, 30)["result"], {"stopped": True})
        line = self.helper.read_json(timeout=60)
        self.assertEqual(line["id"], "run")
        self.assertEqual(line["result"]["reason"], "stopped")
        self.assertEqual(line["result"]["steps"][-1],
                         "posted Command-Shift-G to the folder window's own service, process %d" % PANEL)
        self.assertNotIn("#cancel", [e["element"] for e in self.effects("action")])

    def test_through_the_store_with_a_profile_folder(self):
        self.chrome()
        listing = STORE + ID
        page = listing + "?hl=en"
        self.desk.write("programs.json", {"programs": [
            starts(self.program, ["--profile-directory=Profile 1"], "newWindow"),
            starts(self.program, ["--profile-directory=Profile 1", "--new-window", page], "storeWindow")]})
        answer = self.call(self.args(listing=listing, profileFolder="Profile 1", profile=PROFILE))
        self.assertEqual(answer, {
            "installed": True, "added": True, "pressed": False, "store": True, "fileAccess": "turned_on",
            "screenReader": "put_back", "pid": PID, "steps": [
                "started Chrome's own program for the profile Profile 1", "pressed Window, Extensions",
                "started Chrome's own program for the profile Profile 1, with Vantle's page in the Chrome Web Store",
                "pressed Add to Chrome on Vantle's page in the Chrome Web Store",
                "pressed Add extension in Chrome's own box", "pressed Details on the Vantle card",
                "pressed Allow access to file URLs on Details"]})
        self.assertEqual([(e["path"], e["arguments"], e["result"]) for e in self.effects("start")], [
            (self.program, ["--profile-directory=Profile 1"], "ok"),
            (self.program, ["--profile-directory=Profile 1", "--new-window", page], "ok")])

    def test_the_caution_window_ends_a_store_install(self):
        self.chrome(caution=True)
        listing = STORE + ID
        self.desk.write("programs.json", {"programs": [
            starts(self.program, ["--new-window", listing + "?hl=en"], "storeWindow")]})
        answer = self.call(self.args(listing=listing))
        self.assertEqual(answer["reason"], "caution_window")
        self.assertEqual(answer["listingOpened"], True)
        self.assertEqual(answer["steps"][-2:], [
            "pressed Add to Chrome on Vantle's page in the Chrome Web Store",
            "read Chrome's Proceed with caution window, raised by Enhanced Safe Browsing, and pressed nothing in it"])
        self.assertNotIn("#cautionWindow/0", [e["element"] for e in self.effects("action")])

    def test_an_extension_already_installed_and_on(self):
        self.chrome(cards=[card(NAME, ID, on=True, key="present")])
        answer = self.call(self.args(unpacked=False))
        self.assertEqual(answer["installed"], True)
        self.assertEqual((answer["added"], answer["pressed"]), (False, False))
        self.assertEqual(answer["steps"][:2], ["pressed File, New Window in the profile in front",
                                               "pressed Window, Extensions"])
        self.assertNotIn("#present", [e["element"] for e in self.effects("action")])

    def test_a_deadline_passing(self):
        # The extensions page never opens, so its wait (20 tries, 0.4 s apart) outlasts the budget.
        app = install_chrome(ID, NAME, self.program)
        window_menu = app["ax"]["attributes"]["AXMenuBar"]["children"][1]
        window_menu["children"][0]["children"][0]["reactions"] = {"AXPress": []}
        self.desk.write("apps.json", {"running": [app], "front": PID})
        started = time.monotonic()
        answer = self.call(self.args(before=now_ms() + 3000))
        self.assertEqual((answer["installed"], answer["reason"]), (False, "timed_out"))
        self.assertGreaterEqual(time.monotonic() - started, 2.5)
        self.assertLess(time.monotonic() - started, 30)


if __name__ == "__main__":
    unittest.main()
