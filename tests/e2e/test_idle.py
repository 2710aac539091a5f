"""What an idle helper holds: after its first answer it has loaded neither ICU nor SQLite, and
its queues have started no threads; ICU comes with the first text that needs it."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from common import HelperCase  # noqa: E402

LAZY = ("libicu", "libsqlite3", "locale.so")


def mapped_files(pid):
    with open("/proc/%d/maps" % pid) as f:
        return {os.path.basename(line.split()[5]) for line in f if len(line.split()) > 5}


def thread_names(pid):
    names = []
    for task in os.listdir("/proc/%d/task" % pid):
        with open("/proc/%d/task/%s/comm" % (pid, task)) as f:
            names.append(f.read().strip())
    return names


class IdleHelper(HelperCase):
    def lazy_libraries(self):
        return sorted(f for f in mapped_files(self.helper.proc.pid) if f.startswith(LAZY))

    def test_an_idle_helper_holds_no_text_or_store_library_and_no_queue_thread(self):
        self.assertEqual(self.call("unknown.op"), {"code": "bad_input",
                                                   "message": "The Mac helper request is invalid."})
        self.assertEqual(self.lazy_libraries(), [])
        names = thread_names(self.helper.proc.pid)
        self.assertFalse([n for n in names if "signins" in n or "bridge" in n], names)

    def test_text_beyond_ascii_loads_the_text_rules(self):
        self.desktop("grants.json", {"accessibility": True})
        self.desktop("apps.json", {"front": 4194305, "running": [
            {"pid": 4194305, "name": "Café", "bundleId": "test.cafe", "ax": {"children": [
                {"role": "AXWindow", "title": "Menu", "children": [
                    {"role": "AXÉtiquetteÀLire", "title": "Crème brûlée", "actions": ["AXPress"]}]}]}}]})
        self.call("unknown.op")
        self.assertEqual(self.lazy_libraries(), [])
        result = self.call("ax.controls", {"app": "test.cafe", "maxLines": 10})
        # The role's words are split before capitals and lower-cased by the Unicode rules.
        self.assertEqual(result.get("lines"), ['window "Menu"', '  \u00e9tiquette \u00e0 lire "Cr\u00e8me br\u00fbl\u00e9e"'])
        self.assertTrue([f for f in self.lazy_libraries() if f.startswith("libicuuc")], self.lazy_libraries())


if __name__ == "__main__":
    unittest.main()
