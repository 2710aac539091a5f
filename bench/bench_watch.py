"""Demonstration recording under load, with the helper as a process.

1. Key flood: while a recording runs, 500 key-downs per second for 4 s are injected into the
   event tap (tap.json rewritten every 10 ms with the newest second of presses). Prints the events
   lost (must be 0: the tap stays enabled) and the p50/p99 delay from a press's injection (the
   write that first holds it) to its "typed" line on the helper's standard output, beside a bare
   recorder (bench/baseline/tap_lines.cpp: inotify on the folder, tap.json parsed, the same lines)
   fed the same way, in rounds that alternate which goes first; the medians of the per-round
   ratios must stay within x1.3 (p50) and x2 (p99), and both must write the same lines. Then the
   same with a large app in front (6,000 elements in its tree), in fewer rounds: the tap's changes
   must not cost a new reading of the apps.
2. One picture set on a 5120x2880 display: the time from the recording's first event to its
   "picture" event and the helper's peak memory growth meanwhile, beside encoding the same image
   with libpng alone (bench_watch baseline).
Exit status 1 when an event was lost.
Usage: python3 bench/bench_watch.py  (VANTLE_BIN names the built bin/ folder)
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from common import BIN, Helper, PrivateHome  # noqa: E402

DESKTOP = ".vantle-platform/desktop"
RATE, SECONDS, EVERY = 500, 4, 0.010
ROUNDS = 5
GOALS = {"p50": 1.3, "p99": 2.0}
GRANTS = {"accessibility": True, "screenRecording": True, "inputMonitoring": 0}
NOTES = 4194305
WIDTH, HEIGHT = 5120, 2880


def percentile(values, fraction):
    values = sorted(values)
    return values[min(len(values) - 1, int(len(values) * fraction))] if values else float("nan")


def write(home, name, value):
    """Writes the file whole, by renaming a finished copy; gives the moment of the rename, when
    the new contents appear."""
    full = home.path(DESKTOP, name)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    temp = home.path(DESKTOP, "." + name)
    with open(temp, "w") as f:
        json.dump(value, f)
    shown = time.monotonic()
    os.rename(temp, full)
    return shown


def large_tree():
    """An element tree of 6,000 elements: 1,004 groups holding 4 groups and a button each."""
    groups = [{"role": "AXGroup"} for _ in range(5)]
    groups += [{"role": "AXGroup", "children": [{"role": "AXGroup"} for _ in range(4)] +
                [{"role": "AXButton", "title": "Button %d" % i, "actions": ["AXPress"]}]} for i in range(999)]
    return {"children": [{"role": "AXWindow", "title": "Large", "children": groups}]}


def desktop(home, displays=(), large=False):
    write(home, "grants.json", GRANTS)
    notes = {"pid": NOTES, "name": "Notes", "bundleId": "com.apple.Notes"}
    if large:
        notes["ax"] = large_tree()
    write(home, "apps.json", {"front": NOTES, "running": [notes],
                              "windows": [{"pid": NOTES, "bounds": [40 + 90 * i, 30 + 50 * i, 1600, 1000],
                                           "color": "#%02X%02X%02X" % (40 * i, 255 - 30 * i, 90)}
                                          for i in range(8)]})
    write(home, "displays.json", {"displays": list(displays)})


class Lines(threading.Thread):
    """Reads output lines as they come, each with its arrival time, until the final answer of "w"
    or the end of output. `read` gives the next line as JSON, or None at the end."""

    def __init__(self, read):
        super().__init__(daemon=True)
        self.read, self.lines = read, []

    def run(self):
        while True:
            try:
                line = self.read()
            except Exception:
                return
            if line is None:
                return
            self.lines.append((time.monotonic(), line))
            if line.get("id") == "w" and "event" not in line:
                return


class Bare:
    """The bare recorder as a process on the same desktop folder."""

    def __init__(self, home):
        exe = os.path.join(BIN, "baseline-tap-lines")
        self.proc = subprocess.Popen([exe, home.path(DESKTOP), "w"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)

    def read(self):
        line = self.proc.stdout.readline()
        return json.loads(line) if line else None

    def stop(self):
        self.proc.stdin.close()
        self.proc.wait(10)


def flood(bare=False, large=False):
    """Injects the flood into a recording helper (or the bare recorder); gives the presses
    injected, the "typed" lines with their delays, and the recording's answer."""
    with PrivateHome() as home:
        desktop(home, large=large)
        helper = Bare(home) if bare else Helper(home)
        try:
            if bare:
                lines = Lines(helper.read)
            else:
                helper.send("w", "watch.start", {"sessionId": "flood", "maxSeconds": 600, "pictureEveryMs": 60000,
                                                 "folder": home.path("demo")})
                first = helper.read_json(10)
                assert first.get("event", {}).get("kind") == "app", first
                time.sleep(0.5)  # the window poll settles
                lines = Lines(lambda: helper.read_json(600))
            lines.start()
            injected, entries, begun, tick = [], [], time.monotonic(), 0
            while len(injected) < RATE * SECONDS:
                tick += 1
                time.sleep(max(0.0, begun + tick * EVERY - time.monotonic()))
                due = min(RATE * SECONDS, int((time.monotonic() - begun) * RATE))
                for seq in range(len(injected) + 1, due + 1):
                    entries.append({"seq": seq, "type": "keyDown", "keyCode": 0, "text": "a"})
                entries = entries[-RATE:]  # the newest second: what the helper has not read yet
                shown = write(home, "tap.json", {"events": entries})
                injected.extend([shown] * (due - len(injected)))
            deadline = time.monotonic() + 10  # the tail arrives
            while len(lines.lines) < len(injected) and time.monotonic() < deadline:
                time.sleep(0.05)
            if bare:
                helper.stop()
            else:
                helper.send("s", "watch.stop", {"sessionId": "flood"})
            lines.join(15)
            typed = [(at, line) for at, line in lines.lines if line.get("event", {}).get("kind") == "typed"]
            answer = [line for _, line in lines.lines if line.get("id") == "w" and "result" in line]
        finally:
            if not bare:
                helper.stop()
    delays = [at - injected[i] for i, (at, _) in enumerate(typed[:len(injected)])]
    shapes = [dict(line["event"], at=None) for _, line in typed]
    return len(injected), len(typed), delays, answer, shapes


def picture_set():
    with PrivateHome() as home:
        desktop(home, [{"id": 1, "x": 0, "y": 0, "width": WIDTH, "height": HEIGHT}])
        helper = Helper(home)
        try:
            helper.send("w", "watch.start", {"sessionId": "pic", "maxSeconds": 600, "pictureEveryMs": 60000,
                                             "folder": home.path("demo")})
            first = helper.read_json(10)
            begun = time.monotonic()
            with open("/proc/%d/status" % helper.proc.pid) as f:
                rss = next(int(l.split()[1]) for l in f if l.startswith("VmRSS:")) * 1024
            while True:
                line = helper.read_json(60)
                if line.get("event", {}).get("kind") == "picture":
                    took = time.monotonic() - begun
                    break
            with open("/proc/%d/status" % helper.proc.pid) as f:
                peak = next(int(l.split()[1]) for l in f if l.startswith("VmHWM:")) * 1024
            size = os.path.getsize(line["event"]["path"])
            assert first["event"]["kind"] == "app", first
        finally:
            helper.stop()
        baseline = json.loads(subprocess.run([os.path.join(BIN, "bench_watch"), "baseline", home.path(DESKTOP)],
                                             check=True, capture_output=True, text=True).stdout)
    return took, peak - rss, size, baseline


def key_floods(large=False, rounds=ROUNDS):
    """Rounds of the flood into the helper and into the bare recorder, alternating which goes
    first. Gives whether every press was recorded by both and the ratios met their goals."""
    ratios = {"p50": [], "p99": []}
    lost = 0
    if large:
        print("with a 6,000-element app in front:")
    for r in range(rounds):
        figures = {}
        for bare in ((False, True) if r % 2 == 0 else (True, False)):
            count, seen, delays, answer, shapes = flood(bare, large)
            figures[bare] = (percentile(delays, 0.5), percentile(delays, 0.99), shapes)
            if not bare:
                lost += count - seen
                print("key flood %d: %d key-downs at %d/s for %d s: %d recorded; injection to line p50 %.1f ms, "
                      "p99 %.1f ms, max %.1f ms; answer %s" % (
                          r + 1, count, RATE, SECONDS, seen, figures[bare][0] * 1000, figures[bare][1] * 1000,
                          max(delays or [0]) * 1000, answer[0]["result"] if answer else None))
        assert figures[False][2] == figures[True][2], "the helper and the bare recorder wrote different lines"
        print("  bare recorder: p50 %.1f ms, p99 %.1f ms" % (figures[True][0] * 1000, figures[True][1] * 1000))
        ratios["p50"].append(figures[False][0] / figures[True][0])
        ratios["p99"].append(figures[False][1] / figures[True][1])
    ok = lost == 0
    for name, values in ratios.items():
        median = statistics.median(values)
        print("key flood %s: x%.2f of the bare recorder (median of %d paired ratios; goal x%.1f)" % (
            name, median, len(values), GOALS[name]))
        ok = ok and median <= GOALS[name]
    print("events lost: %d (load %s)" % (lost, open("/proc/loadavg").read().split()[0]))
    return ok


def main():
    ok = key_floods()
    ok = key_floods(large=True, rounds=3) and ok
    took, grown, size, base = picture_set()
    print("picture set on a %dx%d display: %.3f s, helper peak memory +%.0f MiB, PNG %.0f KiB; libpng alone: "
          "encoding %.3f s, peak +%.0f MiB (image and encoder); ratio %.2f" % (
              WIDTH, HEIGHT, took, grown / 2**20, size / 1024, base["seconds"], base["peakBytes"] / 2**20,
              took / base["seconds"]))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
