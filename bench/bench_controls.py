"""Control reads through the helper on a simulated desktop.

1. "ax.controls" of an app with a fast tree of 6,000 elements (999 buttons among silent groups, so
   the read shows 1,000 lines and visits every element), beside a bare walk of the same parsed
   tree that writes the same lines (bench/baseline/controls_walk.cpp), both asked over a pipe by
   this driver in alternating order: the median of the paired ratios must stay within x3, and the
   median answer time below 10 % of the 8-second read budget.
2. 25 apps of 1,000 controls each, read in turn for several rounds: the helper's resident memory is
   printed after each round. Once the 20,000-reference eviction has started (after the first
   round), the rounds must not grow it by more than 10 %.
Exit status 1 when either bound is broken.
Usage: python3 bench/bench_controls.py  (VANTLE_BIN names the built bin/ folder)
"""
import json
import os
import re
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from common import Helper, PrivateHome  # noqa: E402
from helper_memory import helper_kib  # noqa: E402

DESKTOP = ".vantle-platform/desktop"
FIRST = 4194305
BUDGET = 8.0
APPS = 25
ROUNDS = 6
PAIRS = 41
GOAL = 3.0
REF = re.compile(r"\bc\d+[a-z0-9]*\b")


def masked(lines):
    """The lines with each reference replaced, so two readers' numbering compare equal."""
    return [REF.sub("REF", line, count=1) for line in lines]


def bare_walk(home):
    """The baseline as a process answering one request line per line, like the helper."""
    exe = os.path.join(os.environ.get("VANTLE_BIN", ""), "baseline-controls-walk")
    return subprocess.Popen([exe, home.path(DESKTOP, "apps.json"), "bench.big", "1000"], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE)


def ask_bare(proc, ident):
    proc.stdin.write(ident.encode() + b"\n")
    proc.stdin.flush()
    return json.loads(proc.stdout.readline())


def big_tree():
    groups = [{"role": "AXGroup"} for _ in range(5)]
    groups += [{"role": "AXGroup", "children": [{"role": "AXGroup"} for _ in range(4)] +
                [{"role": "AXButton", "title": "Button %d" % i, "actions": ["AXPress"]}]} for i in range(999)]
    return {"children": [{"role": "AXWindow", "title": "Big", "children": groups}]}


def app_tree(n):
    buttons = [{"role": "AXButton", "title": "App %d control %d" % (n, i), "actions": ["AXPress"]}
               for i in range(999)]
    return {"children": [{"role": "AXWindow", "title": "App %d" % n, "children": buttons}]}


def main():
    ok = True
    with PrivateHome() as home:
        home.write_json(os.path.join(DESKTOP, "grants.json"), {"accessibility": True})
        running = [{"pid": FIRST, "name": "Big", "bundleId": "bench.big", "ax": big_tree()}]
        running += [{"pid": FIRST + n, "name": "App %d" % n, "bundleId": "bench.app%d" % n, "ax": app_tree(n)}
                    for n in range(1, APPS + 1)]
        home.write_json(os.path.join(DESKTOP, "apps.json"), {"running": running, "front": FIRST})
        helper = Helper(home)
        bare = bare_walk(home)
        try:
            times, bare_times, ratios = [], [], []
            for i in range(PAIRS):
                order = ("helper", "bare") if i % 2 == 0 else ("bare", "helper")
                took = {}
                for who in order:
                    started = time.monotonic()
                    if who == "helper":
                        answer = helper.answer("big%d" % i, "ax.controls", {"app": "bench.big", "maxLines": 1000}, 30)
                    else:
                        baseline = ask_bare(bare, "big%d" % i)
                    took[who] = time.monotonic() - started
                assert len(answer["result"]["lines"]) == 1000 and not answer["result"]["truncated"], "unexpected read"
                assert masked(answer["result"]["lines"]) == masked(baseline["result"]["lines"]), "answers differ"
                if i >= 3:  # the first pairs warm both up
                    times.append(took["helper"])
                    bare_times.append(took["bare"])
                    ratios.append(took["helper"] / took["bare"])
            print("ax.controls of 6,000 elements: %.2f ms against a bare walk of the parsed tree %.2f ms: x%.2f "
                  "(median of %d paired ratios; goal x%.1f)" % (statistics.median(times) * 1e3,
                                                               statistics.median(bare_times) * 1e3,
                                                               statistics.median(ratios), len(ratios), GOAL))
            ok = ok and statistics.median(ratios) <= GOAL
            median = statistics.median(times)
            bound = BUDGET * 0.10
            print("ax.controls of 6,000 elements: median %.3f s, budget share bound %.3f s (%.1f %% of the %.0f s "
                  "budget)" % (median, bound, 100 * median / BUDGET, BUDGET))
            ok = ok and median <= bound

            rounds = []
            for r in range(ROUNDS):
                for n in range(1, APPS + 1):
                    answer = helper.answer("a%d-%d" % (r, n), "ax.controls", {"app": "bench.app%d" % n,
                                                                              "maxLines": 1000}, 30)
                    assert len(answer["result"]["lines"]) == 1000, "unexpected read"
                rss = helper_kib(helper.proc.pid, "VmRSS")
                rounds.append(rss)
                print("round %d: 25 apps x 999 references read, resident memory %d KiB" % (r + 1, rss))
            growth = (max(rounds[1:]) - rounds[0]) / rounds[0] if rounds[0] else 0
            print("memory after the first round: %d KiB; largest later round: %d KiB (growth %.1f %%, bound 10 %%)"
                  % (rounds[0], max(rounds[1:]), 100 * growth))
            ok = ok and growth <= 0.10
        finally:
            bare.stdin.close()
            bare.wait()
            helper.stop()
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
