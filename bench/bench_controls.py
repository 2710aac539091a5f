"""Control reads through the helper on a simulated desktop.

1. "ax.controls" of an app with a fast tree of 6,000 elements (999 buttons among silent groups, so
   the read shows 1,000 lines and visits every element): the median answer time is printed beside
   10 % of the 8-second read budget, which it must stay below.
2. 25 apps of 1,000 controls each, read in turn for several rounds: the helper's resident memory is
   printed after each round. Once the 20,000-reference eviction has started (after the first
   round), the rounds must not grow it by more than 10 %.
Exit status 1 when either bound is broken.
Usage: python3 bench/bench_controls.py  (VANTLE_BIN names the built bin/ folder)
"""
import os
import statistics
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
        try:
            times = []
            for i in range(7):
                started = time.monotonic()
                answer = helper.answer("big%d" % i, "ax.controls", {"app": "bench.big", "maxLines": 1000}, 30)
                times.append(time.monotonic() - started)
                assert len(answer["result"]["lines"]) == 1000 and not answer["result"]["truncated"], "unexpected read"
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
            helper.stop()
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
