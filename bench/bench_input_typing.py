"""Typing 5,000 characters (10,000 events) with "input.run" while "input.idle" requests arrive every
10 ms. Prints the run's time beside its floor (5,000 x the cost of posting the two events of one
character, measured by the same client after the runs (median of rounds), plus the 20 ms pause after the action) and the p99 latency of
the requests sent while the run typed (not in its closing pause; each counted however late it was
answered) beside one 32-character batch (32 x the run's time per character), which it must stay
below, with the same requests' latency without a run for comparison. The
measuring is done by the bench_input_typing program; this script gives it a private home.
Exit status 1 when the p99 latency is not below one batch.
Usage: python3 bench/bench_input_typing.py  (VANTLE_BIN names the built bin/ folder; BENCH_ROUNDS)
"""
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from common import BIN, HELPER, PrivateHome, env_for, isolated  # noqa: E402

CHARACTERS = 5000
PAUSE = 0.020
DESKTOP = ".vantle-platform/desktop"
PROGRAM = os.path.join(BIN, "bench_input_typing")


def percentile(values, fraction):
    values = sorted(values)
    return values[min(len(values) - 1, int(len(values) * fraction))]


def typing_runs(rounds):
    with PrivateHome() as home, tempfile.TemporaryDirectory(prefix="vantle-bench-") as folder:
        home.write_json(os.path.join(DESKTOP, "grants.json"), {"accessibility": True})
        home.write_json(os.path.join(DESKTOP, "displays.json"),
                        {"displays": [{"id": 1, "x": 0, "y": 0, "width": 1440, "height": 900}]})
        out = subprocess.run([PROGRAM, "drive", str(rounds), str(CHARACTERS), os.path.join(folder, "desktop"),
                              *isolated([HELPER], home.root)],
                             check=True, capture_output=True, text=True, env=env_for()).stdout
    return json.loads(out)


def main():
    figures = typing_runs(int(os.environ.get("BENCH_ROUNDS", 40)))
    times, during, baseline = figures["times"], figures["during"], figures["baseline"]
    pair = percentile(figures["pairs"], 0.5)
    took = percentile(times, 0.5)
    floor = CHARACTERS * pair + PAUSE
    batch = 32 * (took - PAUSE) / CHARACTERS
    p99 = percentile(during, 0.99)
    print("typing %d characters: median %.3f s over %d runs, floor %.3f s (%.1f us per two events + %d ms pause),"
          " ratio %.2f" % (CHARACTERS, took, len(times), floor, pair * 1e6, PAUSE * 1000, took / floor))
    print("input.idle every 10 ms: while typing %d sent, p50 %.3f ms, p99 %.3f ms; without a run"
          " p50 %.3f ms, p99 %.3f ms" % (len(during), percentile(during, 0.5) * 1000, p99 * 1000,
                                        percentile(baseline, 0.5) * 1000, percentile(baseline, 0.99) * 1000))
    print("one 32-character batch %.3f ms: p99 %s" % (batch * 1000, "below" if p99 < batch else "NOT below"))
    return 0 if p99 < batch else 1


if __name__ == "__main__":
    sys.exit(main())
