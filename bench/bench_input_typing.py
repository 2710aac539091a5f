"""Typing 5,000 characters (10,000 events) with "input.run" while "input.idle" requests arrive every
10 ms. Prints the run's time beside its floor (5,000 x the cost of posting the two events of one
character, measured by bench_input_events in the same run, plus the 20 ms pause after the action)
and the p99 latency of the interleaved requests beside one 32-character batch (32 x the run's
cost per character), which it must stay below. Exit status 1 when it does not.
Usage: python3 bench/bench_input_typing.py  (VANTLE_BIN names the built bin/ folder)
"""
import json
import os
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from common import BIN, Helper, PrivateHome  # noqa: E402

CHARACTERS = 5000
PAUSE = 0.020
DESKTOP = ".vantle-platform/desktop"


def pair_cost():
    with tempfile.TemporaryDirectory(prefix="vantle-bench-") as folder:
        out = subprocess.run([os.path.join(BIN, "bench_input_events"), os.path.join(folder, "desktop"),
                              str(CHARACTERS)], check=True, capture_output=True, text=True).stdout
    return json.loads(out)["pairSeconds"]


def percentile(values, fraction):
    values = sorted(values)
    return values[min(len(values) - 1, int(len(values) * fraction))]


class Session:
    """The helper in a private home with one display and Accessibility granted."""

    def __init__(self, home):
        home.write_json(os.path.join(DESKTOP, "grants.json"), {"accessibility": True})
        home.write_json(os.path.join(DESKTOP, "displays.json"),
                        {"displays": [{"id": 1, "x": 0, "y": 0, "width": 1440, "height": 900}]})
        self.helper = Helper(home)
        self.helper.answer("warm", "input.idle")
        self.count = 0

    def idle_latencies(self, until, typing=None):
        """Sends "input.idle" every 10 ms until `until` is answered (sent first, when given) or
        for `until` seconds; returns (the time `typing` took, the latencies answered meanwhile)."""
        sent, answered, done = {}, {}, threading.Event()

        def read():  # until the answer of "end", which is sent last
            while "end" not in answered:
                line = self.helper.read_json(60)
                answered[line["id"]] = time.perf_counter()
                if line["id"] == "type":
                    assert line.get("result") == {"done": 1}, line
                    done.set()

        started = time.perf_counter()
        if typing:
            self.helper.send("type", "input.run", {"display": 0, "actions": [{"type": "type", "text": typing}]})
        reader = threading.Thread(target=read)
        reader.start()
        while not done.is_set():
            self.count += 1
            sent["i%d" % self.count] = time.perf_counter()
            self.helper.send("i%d" % self.count, "input.idle")
            done.wait(0.010)
            if not typing and time.perf_counter() - started > until:
                done.set()
        self.helper.send("end", "input.idle")
        reader.join()
        finished = answered.get("type", time.perf_counter())
        # Only the requests answered while the text was being typed.
        return finished - started, [answered[i] - t for i, t in sent.items() if answered[i] <= finished]


def typing_runs(rounds):
    """Run times of `rounds` typing runs and the latencies of the requests during them, and the
    latencies of the same requests with no run."""
    text = "".join(chr(ord("a") + i % 26) for i in range(CHARACTERS))
    with PrivateHome() as home:
        session = Session(home)
        try:
            # Windows without a run alternate with the runs, so both see the same machine.
            times, during, baseline = [], [], []
            for _ in range(rounds):
                took, latencies = session.idle_latencies(None, text)
                times.append(took)
                during += latencies
                baseline += session.idle_latencies(took)[1]
            return times, during, baseline
        finally:
            session.helper.stop()


def main():
    pair = pair_cost()
    times, during, baseline = typing_runs(int(os.environ.get("BENCH_ROUNDS", 40)))
    took = percentile(times, 0.5)
    floor = CHARACTERS * pair + PAUSE
    batch = 32 * (took - PAUSE) / CHARACTERS
    p99, base99 = percentile(during, 0.99), percentile(baseline, 0.99)
    print("typing %d characters: median %.3f s over %d runs, floor %.3f s (%.1f us per two events + %d ms pause),"
          " ratio %.2f" % (CHARACTERS, took, len(times), floor, pair * 1e6, PAUSE * 1000, took / floor))
    print("input.idle every 10 ms: during the runs %d answered, p50 %.2f ms, p99 %.2f ms; with no run p50 %.2f ms,"
          " p99 %.2f ms" % (len(during), percentile(during, 0.5) * 1000, p99 * 1000,
                            percentile(baseline, 0.5) * 1000, base99 * 1000))
    print("p99 added by the run %.2f ms, one 32-character batch %.2f ms: %s"
          % ((p99 - base99) * 1000, batch * 1000, "below" if p99 - base99 < batch else "NOT below"))
    return 0 if p99 - base99 < batch else 1


if __name__ == "__main__":
    sys.exit(main())
