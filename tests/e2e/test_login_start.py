"""The start-at-login mode on app bundles laid out in temporary folders: every outcome, its log
lines and its exit status."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from common import HELPER, PrivateHome, env_for, isolated  # noqa: E402

APP_ID = "ai.vantle.app"
DESKTOP = ".vantle-platform/desktop"
NOT_INSIDE = "not inside Vantle.app"
NOT_OPENED = "macOS did not open Vantle"
DIRECT_FAILED = "direct start failed"


class LoginStart(unittest.TestCase):
    def setUp(self):
        self.home = PrivateHome()
        self.folder = os.path.realpath(tempfile.mkdtemp(prefix="vantle-bundle-"))
        self.app = os.path.join(self.folder, "Vantle.app")
        self.bin = os.path.join(self.app, "Contents", "Resources", "bin")
        os.makedirs(self.bin)
        self.helper = os.path.join(self.bin, "vantle-mac-helper")
        shutil.copy(HELPER, self.helper)
        self.marker = os.path.join(self.folder, "started")

    def tearDown(self):
        self.home.close()
        shutil.rmtree(self.folder, ignore_errors=True)

    def app_executable(self):
        """The app's own program: records its arguments and exits with status 7."""
        path = os.path.join(self.app, "Contents", "MacOS", "Vantle")
        os.makedirs(os.path.dirname(path))
        with open(path, "w") as f:
            f.write('#!/bin/sh\nprintf "%%s\\n" "$@" > "%s"\nexit 7\n' % self.marker)
        os.chmod(path, 0o755)

    def installed(self, **entry):
        self.home.write_json(os.path.join(DESKTOP, "apps.json"),
                             {"installed": [dict({"bundleId": APP_ID, "name": "Vantle", "path": self.app}, **entry)]})

    def effects(self):
        try:
            with open(self.home.path(DESKTOP, "effects.log")) as f:
                return [json.loads(line) for line in f]
        except FileNotFoundError:
            return []

    def run_mode(self, helper=None, extra=(), timeout=40):
        started = time.monotonic()
        done = subprocess.run(isolated([helper or self.helper, "--start-vantle-at-login", *extra], self.home.root),
                              stdin=subprocess.DEVNULL, capture_output=True, env=env_for(), timeout=timeout)
        lines = [line.split(": ", 1)[-1] for line in done.stderr.decode().splitlines()]
        return done.returncode, lines, time.monotonic() - started

    def test_outside_an_app_bundle(self):
        for layout in (["tools"], ["Vantle.app", "Contents", "MacOS"], ["opt", "Contents", "Resources", "bin"]):
            with self.subTest(layout=layout):
                folder = os.path.join(self.folder, "elsewhere", *layout)
                os.makedirs(folder, exist_ok=True)
                helper = os.path.join(folder, "vantle-mac-helper")
                shutil.copy(HELPER, helper)
                status, lines, _ = self.run_mode(helper)
                self.assertEqual((status, lines), (1, [NOT_INSIDE]))

    def test_a_running_app_needs_nothing_even_through_a_link(self):
        self.home.write_json(os.path.join(DESKTOP, "apps.json"),
                             {"running": [{"pid": 4194305, "bundleId": APP_ID, "hidden": True}]})
        link = os.path.join(self.folder, "linked-helper")
        os.symlink(self.helper, link)
        status, lines, _ = self.run_mode(link, extra=["ignored"])
        self.assertEqual((status, lines), (0, []))
        self.assertEqual(self.effects(), [])

    def test_a_terminated_instance_does_not_count(self):
        self.home.write_json(os.path.join(DESKTOP, "apps.json"), {
            "running": [{"pid": 4194305, "bundleId": APP_ID, "terminated": True}],
            "installed": [{"bundleId": APP_ID, "path": self.app}]})
        status, _, _ = self.run_mode()
        self.assertEqual(status, 0)
        self.assertEqual([e["effect"] for e in self.effects()], ["open"])

    def test_the_system_opens_the_app_in_the_background(self):
        self.installed(openDelayMs=3000)
        status, lines, took = self.run_mode()
        self.assertEqual((status, lines), (0, []))
        self.assertGreaterEqual(took, 2.9)
        self.assertLess(took, 10)
        (opened,) = self.effects()
        self.assertEqual((opened["path"], opened["arguments"], opened["activates"], opened["result"]),
                         (self.app, ["--background"], False, "ok"))

    def test_an_open_error_starts_the_app_directly(self):
        self.installed(open="error")
        self.app_executable()
        status, lines, _ = self.run_mode()
        self.assertEqual((status, lines), (7, [NOT_OPENED]))  # the process became the app
        with open(self.marker) as f:
            self.assertEqual(f.read(), "--background\n")

    def test_a_failed_direct_start(self):
        status, lines, _ = self.run_mode()  # the system knows no app there, and Contents/MacOS/Vantle is missing
        self.assertEqual((status, lines), (1, [NOT_OPENED, DIRECT_FAILED]))
        self.assertFalse(os.path.exists(self.marker))

    def test_no_answer_within_twenty_seconds(self):
        self.installed(open="never")
        self.app_executable()
        status, lines, took = self.run_mode()
        self.assertEqual((status, lines), (7, [NOT_OPENED]))
        self.assertGreaterEqual(took, 19.5)
        self.assertLess(took, 30)


if __name__ == "__main__":
    unittest.main()
