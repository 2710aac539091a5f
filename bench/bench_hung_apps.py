"""Requests beside reads of an app that does not answer.

Three cheap requests are timed on one helper: "ax.controls" of a responsive app, "pdf.text" of a
two-page PDF and "contacts.search" over 200 cards. Rounds alternate between an idle helper and one
with 32 "ax.controls" reads of a hung app waiting (each ends at its own bound of about 5 s). Each
figure is the median over the rounds; the ratio loaded / idle is printed beside it, and the hung
reads' longest time beside the time of one such read alone. The goal: every request answers
within 0.1 s of its idle time while the hung reads wait, and the hung reads end together at their
bound. Exit status 1 when a goal is missed.
Usage: python3 bench/bench_hung_apps.py  (VANTLE_BIN names the built bin/ folder)
"""
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from common import Helper, PrivateHome  # noqa: E402
from stores import seed_contacts  # noqa: E402
from test_pdf import make_pdf  # noqa: E402

DESKTOP = ".vantle-platform/desktop"
PID = 4194305
HUNG = 32
ROUNDS = 5
TRIES = 5  # of each request per round


def seed(home):
    home.write_json(os.path.join(DESKTOP, "grants.json"), {"accessibility": True, "contacts": 3})
    quick = {"children": [{"role": "AXWindow", "title": "W", "children": [
        {"role": "AXButton", "title": "Button %d" % i, "actions": ["AXPress"]} for i in range(20)]}]}
    home.write_json(os.path.join(DESKTOP, "apps.json"), {"running": [
        {"pid": PID, "name": "Frozen", "bundleId": "x.frozen", "hang": True, "ax": {"children": [{"role": "AXWindow"}]}},
        {"pid": PID + 1, "name": "Quick", "bundleId": "x.quick", "ax": quick}], "front": PID + 1})
    seed_contacts(home, [{"id": "c%d" % i, "given": "Lee" if i % 10 == 0 else "Sam", "family": "Park %d" % i}
                         for i in range(200)])
    pdf = home.path("two.pdf")
    with open(pdf, "wb") as f:
        f.write(make_pdf(["Hello", "World"]))
    return {"read": ("ax.controls", {"app": "x.quick"}), "pdf": ("pdf.text", {"path": pdf, "maxChars": 1000}),
            "search": ("contacts.search", {"query": "lee"})}


def timed(helper, ident, op, args, pending):
    """Time from sending one request to its answer; answers of other ids met meanwhile go to `pending`."""
    started = time.monotonic()
    helper.send(ident, op, args)
    while True:
        line = helper.read_json(timeout=30)
        if line["id"] == ident:
            assert "result" in line, line
            return time.monotonic() - started
        pending[line["id"]] = time.monotonic()


def main():
    ok = True
    with PrivateHome() as home:
        requests = seed(home)
        helper = Helper(home)
        try:
            for name, (op, args) in requests.items():  # warm
                timed(helper, "warm-" + name, op, args, {})
            started = time.monotonic()
            assert helper.answer("alone", "ax.controls", {"app": "x.frozen"}, 30)["result"]["error"] == "app_error"
            alone = time.monotonic() - started
            idle = {name: [] for name in requests}
            loaded = {name: [] for name in requests}
            longest = []
            n = 0
            for r in range(ROUNDS):
                for mode in (("idle", "loaded") if r % 2 == 0 else ("loaded", "idle")):
                    pending = {}
                    sent = time.monotonic()
                    if mode == "loaded":
                        for i in range(HUNG):
                            helper.send("hung%d-%d" % (r, i), "ax.controls", {"app": "x.frozen"})
                    for t in range(TRIES):
                        for name, (op, args) in requests.items():
                            n += 1
                            took = timed(helper, "q%d" % n, op, args, pending)
                            (idle if mode == "idle" else loaded)[name].append(took)
                    if mode == "loaded":
                        while len(pending) < HUNG:
                            line = helper.read_json(timeout=30)
                            pending[line["id"]] = time.monotonic()
                        longest.append(max(pending.values()) - sent)
            print("%-16s %12s %12s %8s" % ("request", "idle", "32 hung", "ratio"))
            for name in requests:
                a, b = statistics.median(idle[name]), statistics.median(loaded[name])
                print("%-16s %9.2f ms %9.2f ms %7.2fx  (goal: within 100 ms of idle)" % (name, a * 1e3, b * 1e3, b / a))
                ok = ok and b <= a + 0.1
            print("hung reads: one alone %.2f s; the last of 32 together %.2f s (median of %d rounds; goal: within "
                  "1 s of one alone)" % (alone, statistics.median(longest), ROUNDS))
            ok = ok and statistics.median(longest) <= alone + 1.0
        finally:
            helper.stop()
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
