"""The helper as a process: request lines in, exact answer lines out, and its endings."""
import json
import os
import socket
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from common import HELPER, Helper, PrivateHome, env_for, isolated  # noqa: E402

INVALID = '{"error":{"code":"bad_input","message":"The Mac helper request is invalid."},"id":"%s","ok":false}'


def takes_sigterm(pid):
    """Whether the process runs the helper and has SIGTERM blocked or caught."""
    try:
        if not os.path.samefile("/proc/%d/exe" % pid, HELPER):
            return False
        with open("/proc/%d/status" % pid) as f:
            masks = dict(line.split(":\t", 1) for line in f if line.startswith(("SigBlk", "SigCgt")))
    except (OSError, ValueError):
        return False
    return any(int(mask, 16) & (1 << (15 - 1)) for mask in masks.values())


class Protocol(unittest.TestCase):
    def setUp(self):
        self.helper = Helper()

    def tearDown(self):
        self.helper.stop()

    def exchange(self, raw: bytes):
        self.helper.send_raw(raw)
        return self.helper.read_line().decode()

    def test_invalid_lines_get_exact_answers(self):
        cases = [
            (b"\n", INVALID % ""),
            (b"not json\n", INVALID % ""),
            (b'{"id": 5, "op": "apps.list", "args": {}}\n', INVALID % ""),
            (b'{"id": "a", "op": "apps.list", "args": {}, "x": 1}\n', INVALID % "a"),
            (b'{"id": "a", "op": "apps.list"}\n', INVALID % "a"),
            (b'{"id": "a", "op": "apps.list", "args": []}\n', INVALID % "a"),
            (b'{"id": "a", "op": "no.such", "args": {}}\n', INVALID % "a"),
            (('{"id": "%s", "op": "apps.list", "args": {}}\n' % ("\u20ac" * 43)).encode(), INVALID % ""),
            (b'{"id": "r\\/1", "op": "' + b"o" * 101 + b'", "args": {}}\n', INVALID % "r\\/1"),
        ]
        for raw, expected in cases:
            with self.subTest(raw=raw[:60]):
                self.assertEqual(self.exchange(raw), expected)

    def test_crlf_and_chunking(self):
        self.helper.send_raw(b'{"id":"c1","op":"no.such","args":{}}\r\n{"id":"c2",')
        self.assertEqual(self.helper.read_line().decode(), INVALID % "c1")
        self.helper.send_raw(b'"op":"no.such","args":{}}\n')
        self.assertEqual(self.helper.read_line().decode(), INVALID % "c2")

    def test_overlong_line_is_answered_with_the_empty_id_and_the_next_line_is_served(self):
        pad = b"p" * (1_048_576 - len(b'{"id":"big","op":"no.such","args":{"x":""}}'))
        exact = b'{"id":"big","op":"no.such","args":{"x":"' + pad + b'"}}'
        self.assertEqual(len(exact), 1_048_576)
        self.assertEqual(self.exchange(exact + b"\n"), INVALID % "big")
        self.helper.send_raw(exact[:-1] + b'x"}}' + b"\n" + b'{"id":"next","op":"no.such","args":{}}\n')
        self.assertEqual(self.helper.read_line().decode(), INVALID % "")
        self.assertEqual(self.helper.read_line().decode(), INVALID % "next")

    def test_output_lines_are_sorted_and_escape_slashes(self):
        line = self.exchange(b'{"id":"a/b","op":"no.such","args":{}}\n')
        self.assertTrue(line.startswith('{"error":{"code":"bad_input"'))
        self.assertIn('"id":"a\\/b"', line)
        self.assertEqual(json.loads(line)["id"], "a/b")


class Endings(unittest.TestCase):
    def test_end_of_input_exits_at_once_and_drops_a_last_line_without_line_feed(self):
        with Helper() as helper:
            helper.send_raw(b'{"id":"x","op":"no.such","args":{}}\n{"id":"y","op":"no.such","args":{}}')
            self.assertEqual(helper.read_line().decode(), INVALID % "x")
            closed = time.monotonic()
            helper.close_input()
            self.assertEqual(helper.wait(5), 0)
            self.assertLess(time.monotonic() - closed, 1.5)
            self.assertIsNone(helper.read_line())  # nothing for the unterminated line

    def test_every_answer_arrives_whole_and_in_order_when_input_ends_right_after(self):
        with Helper() as helper:
            count = 1000  # beyond the 128 lines in flight, and answered many to a loop turn
            helper.send_raw(b"".join(b'{"id":"r%d","op":"no.such","args":{}}\n' % i for i in range(count)))
            helper.close_input()
            answers = [helper.read_line(timeout=20) for _ in range(count)]
            self.assertEqual([a.decode() if a else a for a in answers], [INVALID % ("r%d" % i) for i in range(count)])
            self.assertIsNone(helper.read_line())
            self.assertEqual(helper.wait(5), 0)

    def test_an_input_the_main_loop_cannot_watch_is_read_to_its_end(self):
        # A regular file and /dev/null are read by a thread of their own instead of the main loop.
        with PrivateHome() as home:
            requests = home.path("requests")
            with open(requests, "wb") as f:
                f.write(b'{"id":"f1","op":"no.such","args":{}}\n{"id":"f2","op":"no.such","args":{}}\n')
            for source, expected in ((requests, [INVALID % "f1", INVALID % "f2"]), (os.devnull, [])):
                with self.subTest(source=source), open(source, "rb") as stdin:
                    done = subprocess.run(isolated([HELPER], home.root), stdin=stdin, capture_output=True,
                                          env=env_for(), timeout=10)
                    self.assertEqual(done.returncode, 0)
                    self.assertEqual(done.stdout.decode().splitlines(), expected)

    def test_one_socket_for_input_and_output_is_read_until_the_app_ends_it(self):
        # Output made non-blocking must not turn a shared input into an early end of input.
        app, helper_end = socket.socketpair()
        with PrivateHome() as home:
            proc = subprocess.Popen(isolated([HELPER], home.root), stdin=helper_end, stdout=helper_end,
                                    stderr=subprocess.DEVNULL, env=env_for())
            helper_end.close()
            try:
                app.settimeout(10)
                answers = app.makefile("rb")
                for id in ("s1", "s2"):  # the second comes after the helper has found its input empty
                    app.sendall(b'{"id":"%s","op":"no.such","args":{}}\n' % id.encode())
                    self.assertEqual(answers.readline().decode(), INVALID % id + "\n")
                app.shutdown(socket.SHUT_WR)
                self.assertEqual(proc.wait(10), 0)
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()
                app.close()

    def test_sigterm_exits_with_status_zero_after_a_quarter_second(self):
        with Helper() as helper:
            self.assertEqual(helper.answer("a", "no.such")["error"]["code"], "bad_input")
            sent = time.monotonic()
            helper.terminate()
            self.assertEqual(helper.wait(5), 0)
            elapsed = time.monotonic() - sent
            self.assertGreaterEqual(elapsed, 0.24)
            self.assertLess(elapsed, 1.5)

    def test_sigterm_exits_zero_while_standard_output_is_full(self):
        with Helper() as helper:
            helper.await_serving()
            # About 100 KB of answers that nobody reads: the pipe fills and the helper's writes block.
            helper.send_raw(b"".join(b'{"id":"r%d","op":"no.such","args":{}}\n' % i for i in range(1000)))
            time.sleep(1.0)
            sent = time.monotonic()
            helper.terminate()
            self.assertEqual(helper.wait(5), 0)
            self.assertLess(time.monotonic() - sent, 1.5)

    def test_sigterm_right_after_start_exits_zero(self):
        for attempt in range(20):
            with self.subTest(attempt=attempt), Helper() as helper:
                # The signal goes as soon as the helper's program holds or catches SIGTERM, long
                # before its services are assembled.
                deadline = time.monotonic() + 5
                while time.monotonic() < deadline and not takes_sigterm(helper.proc.pid):
                    pass
                helper.terminate()
                self.assertEqual(helper.wait(5), 0)

    def slow_front_app(self, home, **element):
        """A desktop whose front app answers Accessibility messages slowly (or never)."""
        desktop = ".vantle-platform/desktop"
        home.write_json(desktop + "/grants.json", {"accessibility": True})
        home.write_json(desktop + "/apps.json", {"front": 4194305, "running": [
            {"pid": 4194305, "name": "Slow", "bundleId": "x.slow", "ax": element}]})

    def test_end_of_input_waits_for_a_running_request_to_answer(self):
        with PrivateHome() as home, Helper(home) as helper:
            self.slow_front_app(home, delayMs=150)  # "ax.tree" takes about a second
            helper.await_serving()
            helper.send("tree", "ax.tree", {})
            closed = time.monotonic()
            helper.close_input()
            answer = helper.read_json(timeout=10)
            answered = time.monotonic()
            self.assertEqual(answer["id"], "tree")
            self.assertTrue(answer["ok"])
            self.assertEqual(helper.wait(5), 0)
            self.assertGreater(answered - closed, 0.5)
            self.assertLess(time.monotonic() - answered, 1.5)

    def test_end_of_input_gives_a_request_two_seconds_then_terminates(self):
        with PrivateHome() as home, Helper(home) as helper:
            self.slow_front_app(home, hang=True)  # "ax.tree" takes seven seconds
            helper.await_serving()
            helper.send("tree", "ax.tree", {})
            time.sleep(0.2)
            closed = time.monotonic()
            helper.close_input()
            self.assertEqual(helper.wait(10), 0)
            elapsed = time.monotonic() - closed
            self.assertGreaterEqual(elapsed, 2.2)  # 2 s for the permit, then 0.25 s after SIGTERM
            self.assertLess(elapsed, 3.5)

    def test_end_of_input_is_noticed_while_every_permit_is_held(self):
        with PrivateHome() as home, Helper(home) as helper:
            self.slow_front_app(home, hang=True)
            helper.await_serving()
            for i in range(129):  # 128 hold every permit; the last waits for one
                helper.send("t%d" % i, "ax.tree", {})
            time.sleep(0.3)
            closed = time.monotonic()
            helper.close_input()
            self.assertEqual(helper.wait(10), 0)
            self.assertLess(time.monotonic() - closed, 4.5)

    def test_start_at_login_only_as_first_argument(self):
        with Helper(args=["serve", "--start-vantle-at-login"]) as helper:
            self.assertEqual(helper.answer("a", "no.such")["error"]["code"], "bad_input")
            helper.close_input()
            self.assertEqual(helper.wait(5), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
