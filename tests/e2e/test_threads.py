"""Threads the system refuses: the helper runs as a user other than root under a low process limit
(threads count against it), and a burst of reads of a hung app asks for more threads than it may
have. Each read is answered, by a thread that came free or with "helper_failed" when none can run
it, and the helper goes on serving."""
import os
import pwd
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from common import DESKTOP, HELPER, Helper, PrivateHome, env_for  # noqa: E402

PID = 4194305
LIMIT = 24  # threads and processes of the user, as in a helper started under a low limit
READS = 25


def spare_user():
    """A user other than root whose home folder exists outside the system's program folders and
    who runs nothing now (the limit counts every process of the user), or None."""
    running = set()
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                running.add(os.stat("/proc/" + entry).st_uid)
            except OSError:
                pass
    for user in pwd.getpwall():
        home = user.pw_dir
        if user.pw_uid == 0 or user.pw_uid in running or not os.path.isdir(home) or os.path.islink(home):
            continue
        if home.startswith(("/var/", "/home/")):
            return user
    return None


class LimitedHelper(Helper):
    """The helper as `user`, with `home` bound over that user's home and at most `limit` threads."""

    def __init__(self, home, user, limit):
        self.home = home
        self._own_home = False
        mount = 'mount --bind "$1" "$2" && shift 2 && exec "$@"'
        command = ["unshare", "-m", "--propagation", "private", "sh", "-c", mount, "sh", home.root, user.pw_dir,
                   "setpriv", "--reuid=%d" % user.pw_uid, "--regid=%d" % user.pw_gid, "--clear-groups",
                   "prlimit", "--nproc=%d:%d" % (limit, limit), HELPER]
        env = env_for()
        env["HOME"] = user.pw_dir
        self.proc = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     env=env)
        self._buffer = b""
        self.started = time.monotonic()


@unittest.skipUnless(os.getuid() == 0 and shutil.which("setpriv") and shutil.which("prlimit"),
                     "needs root to drop to another user, and setpriv and prlimit")
class RefusedThreads(unittest.TestCase):
    def setUp(self):
        self.user = spare_user()
        if self.user is None:
            self.skipTest("no spare user with a home folder")
        self.home = PrivateHome()
        self.home.write_json(os.path.join(DESKTOP, "grants.json"), {"accessibility": True})
        self.home.write_json(os.path.join(DESKTOP, "apps.json"), {"running": [
            {"pid": PID, "name": "Frozen", "bundleId": "x.frozen", "hang": True,
             "ax": {"children": [{"role": "AXWindow"}]}}], "front": PID})
        for folder, _, files in os.walk(self.home.root):
            os.chown(folder, self.user.pw_uid, self.user.pw_gid)
            for name in files:
                os.chown(os.path.join(folder, name), self.user.pw_uid, self.user.pw_gid)
        self.helper = None

    def tearDown(self):
        if self.helper:
            self.helper.stop()
        self.home.close()

    def burst(self, limit):
        """Sends the reads at once under `limit`; their answers by id, once the helper still serves."""
        self.helper = LimitedHelper(self.home, self.user, limit)
        self.helper.await_serving()
        for i in range(READS):
            self.helper.send("hung%d" % i, "ax.controls", {"app": "x.frozen"})
        answers = {}
        deadline = time.monotonic() + 90
        while len(answers) < READS:
            line = self.helper.read_json(timeout=max(0.1, deadline - time.monotonic()))
            self.assertIsNotNone(line, "the helper ended: %r" % self.stderr())
            answers[line["id"]] = line
        self.assertEqual(sorted(answers), sorted("hung%d" % i for i in range(READS)))

        front = self.helper.answer("front", "browsers.front", {}, timeout=30)
        self.assertIsNotNone(front, "the helper ended: %r" % self.stderr())
        self.assertEqual(front["id"], "front")
        self.assertTrue(front["ok"], front)
        self.assertIsNone(self.helper.proc.poll())
        return answers

    def assertServedOrFailedAlone(self, answers):
        for answer in answers.values():
            if answer["ok"]:
                self.assertEqual(answer["result"], {"error": "app_error", "app": "Frozen"})
            else:
                self.assertEqual(answer["error"]["code"], "helper_failed", answer)

    def test_reads_past_the_limit_wait_for_running_threads(self):
        answers = self.burst(LIMIT)
        self.assertServedOrFailedAlone(answers)
        print("under %d: %d reads served, %d failed alone" % (
            LIMIT, sum(a["ok"] for a in answers.values()), sum(not a["ok"] for a in answers.values())))

    def test_reads_with_no_thread_to_be_had_each_fail_alone(self):
        # The main thread and SIGTERM's take the whole limit: no read gets a worker.
        answers = self.burst(2)
        self.assertServedOrFailedAlone(answers)
        self.assertFalse(any(a["ok"] for a in answers.values()), answers)

    def stderr(self):
        if self.helper.proc.poll() is None:
            return None
        return self.helper.proc.stderr.read().decode(errors="replace")


if __name__ == "__main__":
    unittest.main()
