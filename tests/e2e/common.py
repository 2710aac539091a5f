"""Shared helpers for end-to-end tests: the built programs, private homes, a helper process.

Every program under test runs in a private mount namespace with a temporary folder bound over
the real user's home, so the platform layer's state (found through the password database) lives
in that folder and nothing touches the machine's real home.
"""
import json
import os
import pwd
import select
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

BIN = os.environ.get("VANTLE_BIN") or os.path.join(os.path.dirname(__file__), "../../build/dev/bin")
HELPER = os.path.join(BIN, "vantle-mac-helper")
HOST = os.path.join(BIN, "vantle-browser-host")
REAL_HOME = pwd.getpwuid(os.getuid()).pw_dir

_MOUNT = 'mount --bind "$1" "$2" && shift 2 && exec "$@"'


def isolated(cmd, home):
    """The command line that runs `cmd` with `home` bound over the real home folder."""
    return ["unshare", "-m", "--propagation", "private", "sh", "-c", _MOUNT, "sh", home, REAL_HOME, *cmd]


def read_more(fd, deadline, late):
    """The next bytes from `fd` (b"" at end of output); TimeoutError(`late`) after `deadline`."""
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            raise TimeoutError(late)
        ready, _, _ = select.select([fd], [], [], left)
        if ready:
            return os.read(fd, 1 << 20)


def wait_until(condition, what, timeout=10.0):
    """Returns `condition()`'s first true value, checked every 10 ms; AssertionError(`what`) when it
    stays false for `timeout` seconds. Waits for what a test checks instead of sleeping a guess."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise AssertionError("still not %s after %.1f s" % (what, timeout))
        time.sleep(0.01)


class PrivateHome:
    """A temporary home folder, removed afterwards. `path(...)` names a file inside it."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="vantle-home-")

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def write_json(self, rel, value):
        full = self.path(rel)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            json.dump(value, f)

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def env_for(home_unused=None, extra=None):
    env = dict(os.environ)
    env["HOME"] = REAL_HOME
    env.update(extra or {})
    return env

DESKTOP = ".vantle-platform/desktop"


class Desk:
    """The simulated desktop's state folder in a private home."""

    def __init__(self, home):
        self.home = home

    def write(self, name, value):
        """Replaces one state file whole (a hidden temporary name, then a rename)."""
        full = self.home.path(DESKTOP, name)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        temp = self.home.path(DESKTOP, "." + name)
        with open(temp, "w") as f:
            json.dump(value, f)
        os.rename(temp, full)

    def effects(self, kind=None):
        """The effects log's entries so far, only those of `kind` when given."""
        try:
            with open(self.home.path(DESKTOP, "effects.log")) as f:
                lines = [json.loads(line) for line in f]
        except FileNotFoundError:
            return []
        return [e for e in lines if kind is None or e["effect"] == kind]


class HelperCase(unittest.TestCase):
    """A private home with its simulated desktop, and a helper started on it for each test."""

    def setUp(self):
        self.home = PrivateHome()
        self.desk = Desk(self.home)
        self.helper = Helper(self.home)
        self.count = 0

    def tearDown(self):
        self.helper.stop()
        self.home.close()

    def desktop(self, name, value):
        self.desk.write(name, value)

    def effects(self):
        return self.desk.effects()

    def call(self, op, args=None, timeout=15.0):
        """The result of one request under a fresh id, or its error."""
        self.count += 1
        line = self.helper.answer("r%d" % self.count, op, args, timeout)
        return line.get("result", line.get("error"))


class Helper:
    """vantle-mac-helper as a process with pipes on its standard input and output."""

    def __init__(self, home=None, args=(), cmd=None):
        self.home = home or PrivateHome()
        self._own_home = home is None
        command = cmd or [HELPER, *args]
        self.proc = subprocess.Popen(isolated(command, self.home.root), stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env_for())
        self._buffer = b""
        self.started = time.monotonic()

    def send_raw(self, data: bytes):
        self.proc.stdin.write(data)
        self.proc.stdin.flush()

    def send(self, id, op, args=None):
        line = json.dumps({"id": id, "op": op, "args": args if args is not None else {}})
        self.send_raw(line.encode() + b"\n")

    def read_line(self, timeout=10.0):
        """The next output line as bytes (without its line feed), or None at end of output."""
        deadline = time.monotonic() + timeout
        fd = self.proc.stdout.fileno()
        while b"\n" not in self._buffer:
            chunk = read_more(fd, deadline, "no output line within %.1f s" % timeout)
            if not chunk:
                return None
            self._buffer += chunk
        line, self._buffer = self._buffer.split(b"\n", 1)
        return line

    def read_json(self, timeout=10.0):
        line = self.read_line(timeout)
        return None if line is None else json.loads(line)

    def answer(self, id, op, args=None, timeout=10.0):
        """Sends one request and returns its final answer (skipping nothing: the next line)."""
        self.send(id, op, args)
        return self.read_json(timeout)

    def await_serving(self, timeout=30.0):
        """Returns once the helper answers (a request it refuses), so that what a test times or
        signals next meets the running helper and not its start."""
        answer = self.answer("serving", "no.such", None, timeout)
        assert answer is not None and answer["id"] == "serving", answer

    def close_input(self):
        self.proc.stdin.close()

    def terminate(self):
        self.proc.send_signal(signal.SIGTERM)

    def wait(self, timeout=10.0):
        return self.proc.wait(timeout)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        for stream in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            try:
                stream.close()
            except Exception:
                pass
        if self._own_home:
            self.home.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
