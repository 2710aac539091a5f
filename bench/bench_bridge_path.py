"""The whole bridge path, app -> helper -> socket -> host -> browser side and back, against two
chained plain relays (socat) over the same hops, in the same run.

The bridge path: a registered fake app (test-launcher) starts the helper; a registered fake
browser (test-launcher) starts the host; this script plays both the app (JSON lines) and the
browser side (native-messaging frames, answering each "req" with a "res" of the same size).
The baseline: the same frames through socat (standard I/O <-> unix socket <-> standard I/O).
Prints round-trip p50/p99 and sequential throughput for 256 B and 64 KiB frames, and the ratios.
"""
import json
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e", "fixtures"))
from test_bridge import ORIGIN, World  # noqa: E402

ROUNDS = {256: int(os.environ.get("BENCH_ROUNDS", 2000)), 65536: int(os.environ.get("BENCH_ROUNDS", 2000)) // 5}
PIPELINED = {256: int(os.environ.get("BENCH_ROUNDS", 2000)) * 5 // 2, 65536: int(os.environ.get("BENCH_ROUNDS", 2000)) * 2 // 5}


def frame(body):
    return struct.pack("=I", len(body)) + body


class Pipe:
    """Reads exact byte counts and lines from a process's output."""

    def __init__(self, fd):
        self.fd = fd
        self.buffer = bytearray()

    def fill(self, size):
        while len(self.buffer) < size:
            chunk = os.read(self.fd, 1 << 20)
            if not chunk:
                raise EOFError
            self.buffer += chunk

    def take(self, size):
        self.fill(size)
        data = bytes(self.buffer[:size])
        del self.buffer[:size]
        return data

    def frame(self):
        (length,) = struct.unpack("=I", self.take(4))
        return self.take(length)

    def line(self):
        while b"\n" not in self.buffer:
            chunk = os.read(self.fd, 1 << 20)
            if not chunk:
                raise EOFError
            self.buffer += chunk
        index = self.buffer.index(b"\n")
        line = bytes(self.buffer[:index])
        del self.buffer[:index + 1]
        return line


def request_body(size, id):
    head = b'{"args":{"s":"'
    tail = b'"},"id":%d,"op":"bench","t":"req"}' % id
    return head + b"x" * (size - len(head) - len(tail)) + tail


def answer_body(size, id):
    head = b'{"id":%d,"ok":true,"result":{"s":"' % id
    tail = b'"},"t":"res"}'
    return head + b"x" * (size - len(head) - len(tail)) + tail


class BridgePath:
    def __init__(self):
        self.world = World()
        app = self.world.start_app()
        self.app_in = app.stream.proc.stdin
        self.app_out = Pipe(app.stream.proc.stdout.fileno())
        self.send_line(b'{"id":"L","op":"bridge.listen","args":{}}')
        assert b'"listening"' in self.app_out.line()
        browser = self.world.start_browser()
        self.browser_in = browser.proc.stdin
        self.browser_out = Pipe(browser.proc.stdout.fileno())
        assert b'"open"' in self.app_out.line()
        self.sent = 0

    def send_line(self, line):
        self.app_in.write(line + b"\n")
        self.app_in.flush()

    def app_send(self, size, id):
        body = request_body(size, id)
        frame_json = body.decode()
        self.send_line(b'{"id":"s%d","op":"bridge.send","args":{"conn":"c1","frame":%s}}' % (id, frame_json.encode()))

    def browser_echo(self, size):
        request = self.browser_out.frame()
        id = json.loads(request)["id"]
        self.browser_in.write(frame(answer_body(size, id)))
        self.browser_in.flush()

    def app_receive(self):
        """Reads lines until the next frame event (skipping the "sent" answers)."""
        while True:
            line = self.app_out.line()
            if line.startswith(b'{"event":{"conn":"c1","frame"'):
                return

    def close(self):
        self.world.close()


class SocatPath:
    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="bench-relay-")
        path = os.path.join(self.folder, "s")
        self.far = subprocess.Popen(["socat", "-b65536", "UNIX-LISTEN:%s" % path, "STDIO"],
                                    stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        while not os.path.exists(path):
            time.sleep(0.01)
        self.near = subprocess.Popen(["socat", "-b65536", "STDIO", "UNIX-CONNECT:%s" % path],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.app_in, self.app_out = self.near.stdin, Pipe(self.near.stdout.fileno())
        self.browser_in, self.browser_out = self.far.stdin, Pipe(self.far.stdout.fileno())

    def app_send(self, size, id):
        self.app_in.write(frame(request_body(size, id)))
        self.app_in.flush()

    def browser_echo(self, size):
        request = self.browser_out.frame()
        id = json.loads(request)["id"]
        self.browser_in.write(frame(answer_body(size, id)))
        self.browser_in.flush()

    def app_receive(self):
        self.app_out.frame()

    def close(self):
        for p in (self.near, self.far):
            p.kill()
            p.wait()
            p.stdin.close()
            p.stdout.close()
        shutil.rmtree(self.folder, ignore_errors=True)


def round_trips(path, size, rounds, first_id):
    """Round-trip times in microseconds, one request in flight; a thread plays the browser."""
    echo = threading.Thread(target=lambda: [path.browser_echo(size) for _ in range(rounds)], daemon=True)
    echo.start()
    times = []
    for n in range(rounds):
        started = time.perf_counter()
        path.app_send(size, first_id + n)
        path.app_receive()
        times.append((time.perf_counter() - started) * 1e6)
    echo.join()
    return times


def throughput(path, size, count, first_id):
    """Frames per second answered with several requests in flight (at most about 128 KiB of
    frames, so that neither path's pipes and socket buffers fill both ways at once, which stalls
    socat): one thread sends, one plays the browser, and this one takes the answers."""
    window = threading.Semaphore(max(1, min(64, 131072 // size)))

    def send():
        for n in range(count):
            window.acquire()
            path.app_send(size, first_id + n)

    echo = threading.Thread(target=lambda: [path.browser_echo(size) for _ in range(count)], daemon=True)
    sender = threading.Thread(target=send, daemon=True)
    started = time.perf_counter()
    echo.start()
    sender.start()
    for _ in range(count):
        path.app_receive()
        window.release()
    elapsed = time.perf_counter() - started
    sender.join()
    echo.join()
    return count / elapsed


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(len(ordered) * p))]


def main():
    if shutil.which("socat") is None:
        print("socat is missing (scripts/deps.sh installs it)")
        return 1
    results = {}
    for name, make in (("bridge", BridgePath), ("socat x2", SocatPath)):
        path = make()
        try:
            next_id = 1
            for size in (256, 65536):
                round_trips(path, size, 50, next_id)  # warm-up
                next_id += 50
                times = round_trips(path, size, ROUNDS[size], next_id)
                next_id += ROUNDS[size]
                rate = throughput(path, size, PIPELINED[size], next_id)
                next_id += PIPELINED[size]
                results[(name, size)] = (percentile(times, 0.5), percentile(times, 0.99), rate)
        finally:
            path.close()
    print("%-9s %7s %12s %12s %14s %10s" % ("path", "frame", "p50 (us)", "p99 (us)", "frames/s", "MB/s"))
    for (name, size), (p50, p99, rate) in results.items():
        print("%-9s %7d %12.0f %12.0f %14.0f %10.1f" % (name, size, p50, p99, rate, rate * size * 2 / 1e6))
    for size in (256, 65536):
        bridge, plain = results[("bridge", size)], results[("socat x2", size)]
        print("frame %6d B: bridge/baseline p50 x%.2f, p99 x%.2f, throughput x%.2f" %
              (size, bridge[0] / plain[0], bridge[1] / plain[1], bridge[2] / plain[2]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
