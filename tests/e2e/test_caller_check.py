"""The helper's caller check on real process facts: a small probe that links the check, started
by a fake app (test-launcher) registered in a private home's signature registry."""
import json
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures"))
from common import PrivateHome  # noqa: E402
from host_harness import LAUNCHER, PROBE, SETTINGS, TEAM, environment, isolated, sign  # noqa: E402

APP = SETTINGS["VANTLE_APP_BUNDLE_ID"]


def probe(home, flags=(), identifier=APP, team=TEAM):
    """The facts the probe gathers when the launcher (signed as given, or not) starts it."""
    if identifier:
        sign(home.root, LAUNCHER, identifier, team)
    proc = subprocess.Popen(isolated([LAUNCHER, *flags, PROBE], home.root), stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=environment())
    # The launcher's input stays open while the probe looks: closing it would close the child's pipe.
    line = proc.stdout.readline()
    proc.stdin.close()
    err = proc.stderr.read()
    assert proc.wait(20) == 0, err
    proc.stdout.close()
    proc.stderr.close()
    return json.loads(line), proc.pid


class CallerCheckTest(unittest.TestCase):
    def test_the_signed_app_holding_the_pipes_passes(self):
        for flags in [(), ("--socketpair",)]:
            with self.subTest(flags=flags), PrivateHome() as home:
                facts, launcher = probe(home, flags)
                self.assertEqual(facts, {"parent": launcher, "parentIsVantle": True, "parentSession": True,
                                         "parentPipes": True, "allows": True, "ppid": launcher})

    def test_each_missing_fact_refuses(self):
        cases = [
            ("unregistered parent", (), None, None, "parentIsVantle"),
            ("another team", (), APP, "OTHERTEAM0", "parentIsVantle"),
            ("another app", (), "ai.other.app", TEAM, "parentIsVantle"),
            ("another session", ("--setsid",), APP, TEAM, "parentSession"),
            ("another process group", ("--setpgid",), APP, TEAM, "parentSession"),
            ("ends held by someone else", ("--inherit",), APP, TEAM, "parentPipes"),
        ]
        for name, flags, identifier, team, missing in cases:
            with self.subTest(name), PrivateHome() as home:
                facts, launcher = probe(home, flags, identifier, team)
                self.assertEqual(facts["parent"], launcher)
                self.assertFalse(facts[missing])
                self.assertFalse(facts["allows"])
                others = {"parentIsVantle", "parentSession", "parentPipes"} - {missing}
                self.assertTrue(all(facts[k] for k in others), facts)


if __name__ == "__main__":
    unittest.main(verbosity=2)
