"""Threads the system refuses: the helper runs as a user other than root under a low process limit
(threads count against it), and a burst of reads of a hung app asks for more threads than it may
have. Each read is answered, by a thread that came free or with "helper_failed" when none can run
it, and the helper goes on serving. The same holds for sign-in calls, whose keychain connection
starts threads of the bus library: the helper, under a thread limit of its own, fails such a call
alone rather than end."""
import json
import os
import pwd
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures"))
from common import DESKTOP, HELPER, Helper, PrivateHome, env_for, wait_until  # noqa: E402
from keyring import KeyringWorld  # noqa: E402
from test_signins import helper_pid, place  # noqa: E402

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


def pids_hierarchy():
    """The folder of this process's cgroup in the pids controller's own hierarchy (cgroup v1),
    where a cgroup can be made beside it; None without one that can be written."""
    with open("/proc/self/cgroup") as f:
        for line in f:
            _, controllers, path = line.rstrip("\n").split(":", 2)
            if "pids" in controllers.split(","):
                folder = "/sys/fs/cgroup/pids" + path
                return folder if os.access(folder, os.W_OK) else None
    return None


class ThreadLimit:
    """A pids cgroup of its own: the processes moved into it may have at most `limit` threads in
    all, counted as the system counts them; root included."""

    def __init__(self, parent):
        self.parent = parent
        self.path = os.path.join(parent, "vantle-test-%d" % os.getpid())
        os.mkdir(self.path)

    def add(self, pid):
        with open(os.path.join(self.path, "cgroup.procs"), "w") as f:
            f.write(str(pid))

    def set(self, limit):
        """At most `limit` threads from now on; "max" for no limit. A limit below the count now
        refuses every new thread and ends none."""
        with open(os.path.join(self.path, "pids.max"), "w") as f:
            f.write(str(limit))

    def close(self):
        with open(os.path.join(self.path, "cgroup.procs")) as f:
            left = f.read().split()
        for pid in left:
            try:
                with open(os.path.join(self.parent, "cgroup.procs"), "w") as f:
                    f.write(pid)
            except OSError:
                pass  # ended meanwhile
        wait_until(self._removed, "the test's cgroup removed")

    def _removed(self):
        try:
            os.rmdir(self.path)
            return True
        except OSError:
            return False


def thread_names(pid):
    names = []
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/comm" % (pid, task)) as f:
                names.append(f.read().strip())
        except OSError:
            pass  # ended meanwhile
    return names


@unittest.skipUnless(os.getuid() == 0 and pids_hierarchy(), "needs root and a pids cgroup to limit the helper's threads")
class RefusedKeychainThreads(unittest.TestCase):
    """Sign-in calls of a helper whose threads are limited by a cgroup (so as root, with the app,
    the session bus and the keyring outside the limit)."""

    def setUp(self):
        self.world = KeyringWorld()
        self.addCleanup(self.world.close)
        self.limit = ThreadLimit(pids_hierarchy())
        self.addCleanup(self.limit.close)
        self.session = self.world.start()
        self.addCleanup(self.end_helper)
        self.assertTrue(self.session.answer("up", "apps.list", {})["ok"])
        self.pid = helper_pid(self.session.stream.proc.pid)
        self.limit.add(self.pid)
        self.count = 0

    def end_helper(self):
        # No limit while the helper ends: its exit may need a thread (the leak checker's).
        self.limit.set("max")
        self.session.stop()

    def answer(self, op, args, timeout=30.0):
        """The helper's answer, which must come and leave the helper running."""
        self.count += 1
        self.session.send("r%d" % self.count, op, args)
        line = self.session.line(timeout)
        self.assertIsNotNone(line, "the helper ended: %r" % self.session.stream.log())
        answer = json.loads(line)
        self.assertEqual(answer["id"], "r%d" % self.count)
        self.assertTrue(os.path.exists("/proc/%d" % self.pid), "the helper ended")
        return answer

    def assertFailsAloneAndServesOn(self, answer):
        self.assertFalse(answer["ok"], answer)
        self.assertEqual(answer["error"]["code"], "helper_failed", answer)
        self.assertTrue(self.answer("apps.list", {})["ok"])

    def assertServed(self):
        answer = self.answer("signins.read", place())
        self.assertTrue(answer["ok"], answer)
        self.assertEqual(answer["result"], {"entries": []})

    def test_a_first_signin_call_without_room_for_the_bus_threads_fails_alone(self):
        # Room for one more thread: the sign-in queue's, and none for the bus's. The helper's own
        # start-up work may take that room first (the call then fails before the keychain), so
        # this repeats until a call has reached the keychain on the queue's thread.
        for _ in range(10):
            self.limit.set(len(thread_names(self.pid)) + 1)
            self.assertFailsAloneAndServesOn(self.answer("signins.read", place()))
            if any(name.endswith("signins") for name in thread_names(self.pid)):
                break
        else:
            self.fail("no sign-in call got the queue's thread: %r" % thread_names(self.pid))

        self.limit.set("max")
        self.assertServed()

    def test_a_reconnect_without_room_for_a_bus_thread_fails_alone(self):
        self.assertServed()
        # The bus library keeps its other threads, but ends its pool's once idle (15 s), and a
        # new connection needs it again.
        wait_until(lambda: not any(name.startswith("pool") and name != "pool-spawner"
                                   for name in thread_names(self.pid)), "the pool's thread ended", 60)
        self.limit.set(1)
        self.session.restart_keyring()
        self.assertFailsAloneAndServesOn(self.answer("signins.read", place(), timeout=20))

        self.limit.set("max")
        self.assertServed()


if __name__ == "__main__":
    unittest.main()
