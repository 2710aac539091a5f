"""The helper as a process: request lines in, exact answer lines out, and its endings."""
import json
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from common import Helper  # noqa: E402

INVALID = '{"error":{"code":"bad_input","message":"The Mac helper request is invalid."},"id":"%s","ok":false}'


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
            self.assertLess(time.monotonic() - closed, 1.0)
            self.assertIsNone(helper.read_line())  # nothing for the unterminated line

    def test_sigterm_exits_with_status_zero_after_a_quarter_second(self):
        with Helper() as helper:
            self.assertEqual(helper.answer("a", "no.such")["error"]["code"], "bad_input")
            sent = time.monotonic()
            helper.terminate()
            self.assertEqual(helper.wait(5), 0)
            elapsed = time.monotonic() - sent
            self.assertGreaterEqual(elapsed, 0.24)
            self.assertLess(elapsed, 0.75)

    def test_start_at_login_only_as_first_argument(self):
        with Helper(args=["serve", "--start-vantle-at-login"]) as helper:
            self.assertEqual(helper.answer("a", "no.such")["error"]["code"], "bad_input")
            helper.close_input()
            self.assertEqual(helper.wait(5), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
