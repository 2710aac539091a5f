"""Sign-ins through the helper on a real keyring (a private session bus and Secret Service daemon,
the helper started by a registered fake app), beside a baseline doing the same keyring work with
libsecret alone (bin/signins_baseline) on the same data, its answers checked equal to the helper's.
Rounds interleave the two (alternating which goes first); each figure is the median of the rounds'
ratios, helper time over baseline time, printed with its goal:
1. "signins.places": every page of 2,500 items of one member, beside one listing of them.
2. "signins.read": 50 entries of one place.
3. "signins.deleteAll" of 1,000 items, beside one search and one Delete per item.
Then round trips of a cheap request (an unknown operation, refused on the main thread) while a
listing and a deletion run, beside the same requests with the helper idle: the keychain works on its
own queue, so the main thread stays free and the two should be close.
The items live in the daemon's in-memory collection: the login collection rewrites its whole file
on every change, which would only slow the seeding. Exit status 1 when a goal or floor is broken.
Usage: python3 bench/bench_signins.py  (VANTLE_BIN names the built bin/ folder)
"""
import base64
import json
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e", "fixtures"))
from keyring import KeyringWorld  # noqa: E402

ORG = "0f8e5c1a-2b3c-4d5e-8f90-a1b2c3d4e5f6"
LISTED = "11111111-2222-4333-8444-555555555555"
DELETED = "22222222-2222-4333-8444-555555555555"
READ = "33333333-2222-4333-8444-555555555555"
COLD = "44444444-2222-4333-8444-555555555555"
ROUNDS = 5
broken = []


def check(name, value, floor, unit):
    ok = value <= floor
    print("  %-52s %10.1f %s   (floor %g %s)%s" % (name, value, unit, floor, unit, "" if ok else "  BROKEN"))
    if not ok:
        broken.append(name)


def pct(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(len(ordered) * p / 100))]


def seed(session, member, count, hosts=50):
    """Saves `count` sign-ins of `member`, 100 requests in flight at a time."""
    for start in range(0, count, 100):
        batch = range(start, min(count, start + 100))
        for i in batch:
            account = base64.b64encode(b"user%05d@example.com" % i).decode()
            session.send("seed%d" % i, "signins.save", {"org": ORG, "member": member, "scheme": "https",
                                                        "host": "site%d.example.com" % (i % hosts), "port": 443,
                                                        "site": "Site", "account": account,
                                                        "password": base64.b64encode(b"pw-%d" % i).decode()})
        for _ in batch:
            answer = json.loads(session.line(120))
            assert answer.get("ok"), answer


def ping(session, n):
    started = time.monotonic()
    session.send("ping%d" % n, "bench.ping", {})
    line = json.loads(session.line(30))
    assert line["id"] == "ping%d" % n, line
    return (time.monotonic() - started) * 1000


def idle_pings(session, count):
    return [ping(session, i) for i in range(count)]


def during(session, op, args):
    """Runs `op` while pinging the main thread every 2 ms; its answer, its time and the pings."""
    started = time.monotonic()
    session.send("long", op, args)
    rtts, answer, n = [], None, 0
    while answer is None:
        n += 1
        sent = time.monotonic()
        session.send("ping-during%d" % n, "bench.ping", {})
        while True:
            line = json.loads(session.line(300))
            if line["id"] == "long":
                answer = line
                elapsed = (time.monotonic() - started) * 1000
                continue
            rtts.append((time.monotonic() - sent) * 1000)
            break
        time.sleep(0.002)
    assert answer.get("ok"), answer
    return answer["result"], elapsed, rtts


def domain(member):
    return "vantle:%s:%s" % (ORG, member)


class Baseline:
    """The libsecret program on the session's bus: one command a line, one JSON answer a line."""

    def __init__(self, session):
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=session.bus)
        self.proc = subprocess.Popen([os.path.join(os.environ["VANTLE_BIN"], "signins_baseline")], env=env,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def ask(self, *words):
        started = time.monotonic()
        self.proc.stdin.write(" ".join(str(w) for w in words) + "\n")
        self.proc.stdin.flush()
        answer = json.loads(self.proc.stdout.readline())
        return answer, (time.monotonic() - started) * 1000

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(30)


def timed(session, op, args):
    started = time.monotonic()
    answer = session.answer("t", op, args, 300)
    assert answer.get("ok"), answer
    return answer["result"], (time.monotonic() - started) * 1000


def helper_places(session, cold=True):
    """Every page; `cold` first drops what the helper keeps by a write of its own (not timed)."""
    if cold:
        session.answer("w", "signins.save", {"org": ORG, "member": COLD, "scheme": "https", "host": "cold.example.com",
                                             "port": 443, "site": "Site", "account": base64.b64encode(b"cold").decode(),
                                             "password": base64.b64encode(b"cold").decode()}, 60)
    pages, total, start = [], 0, 0
    while True:
        result, ms = timed(session, "signins.places", {"org": ORG, "member": LISTED, "from": start})
        pages.append(result)
        total += ms
        if result["next"] is None:
            return pages, total
        start = result["next"]


def helper_read(session):
    return timed(session, "signins.read", {"org": ORG, "member": READ, "scheme": "https",
                                           "host": "site0.example.com", "port": 443})


def helper_delete(session, baseline):
    seeded, _ = baseline.ask("seed", domain(DELETED), 1000, 50)
    assert seeded == {"seeded": 1000}, seeded
    return timed(session, "signins.deleteAll", {"org": ORG, "member": DELETED})


def baseline_delete(baseline):
    seeded, _ = baseline.ask("seed", domain(DELETED), 1000, 50)
    assert seeded == {"seeded": 1000}, seeded
    return baseline.ask("deleteAll", domain(DELETED))


def compare(name, goal, rounds, ours, theirs):
    """Runs `ours` and `theirs` (each answering (answer, ms)) in interleaved rounds; the answers
    must be equal. Prints the medians and the median of the rounds' ratios beside the goal."""
    ratios, mine, base = [], [], []
    for i in range(rounds):
        if i % 2 == 0:
            a, ms_a = ours()
            b, ms_b = theirs()
        else:
            b, ms_b = theirs()
            a, ms_a = ours()
        assert a == b, "%s: the answers differ:\n%s\n%s" % (name, json.dumps(a)[:600], json.dumps(b)[:600])
        mine.append(ms_a)
        base.append(ms_b)
        ratios.append(ms_a / ms_b)
    ratio = statistics.median(ratios)
    ok = ratio <= goal
    print("  %-34s helper %8.1f ms  baseline %8.1f ms  x%.2f  (goal <= x%.1f)%s"
          % (name, statistics.median(mine), statistics.median(base), ratio, goal, "" if ok else "  BROKEN"))
    if not ok:
        broken.append(name)


def main():
    with KeyringWorld() as world:
        session = world.start()
        session.use_memory_collection()
        baseline = Baseline(session)
        t = time.monotonic()
        seed(session, LISTED, 2500)
        seed(session, READ, 50, hosts=1)
        print("seeded 2,550 sign-ins in %.1f s; load %s" % (time.monotonic() - t, open("/proc/loadavg").read().split()[:3]))

        # Warm both up (connections, first listing) before anything is timed.
        helper_places(session)
        baseline.ask("places", domain(LISTED))
        print("medians of interleaved rounds, helper beside a libsecret baseline on the same data:")
        compare("signins.places, 3 pages of 2,500", 1.2, 3, lambda: helper_places(session),
                lambda: baseline.ask("places", domain(LISTED)))
        compare("signins.read, 50 entries", 1.5, ROUNDS, lambda: helper_read(session),
                lambda: baseline.ask("read", domain(READ), "site0.example.com", 443))
        compare("signins.deleteAll, 1,000 items", 1.2, 3, lambda: helper_delete(session, baseline),
                lambda: baseline_delete(baseline))
        print("load after: %s" % open("/proc/loadavg").read().split()[:3])

        idle = idle_pings(session, 300)
        busy = []
        # A listing that reads every item (the deletion in between drops the kept maps).
        baseline.ask("seed", domain(DELETED), 1000, 50)
        for start in (0, 1000, 2000):
            result, ms, rtts = during(session, "signins.places", {"org": ORG, "member": LISTED, "from": start})
            busy += rtts
        result, delete_ms, rtts = during(session, "signins.deleteAll", {"org": ORG, "member": DELETED})
        assert result == {"deleted": 1000}, result
        busy += rtts
        baseline.close()
        print("round trips of a cheap request (%d idle, %d during the keychain calls):" % (len(idle), len(busy)))
        print("  idle:   p50 %.2f ms, p99 %.2f ms" % (pct(idle, 50), pct(idle, 99)))
        print("  during: p50 %.2f ms, p99 %.2f ms" % (pct(busy, 50), pct(busy, 99)))
        check("p50 during, beside idle (ratio x100)", 100 * pct(busy, 50) / max(pct(idle, 50), 0.01), 1000, "%")
        check("p99 during the keychain calls", pct(busy, 99), 50, "ms")
    if broken:
        print("broken goals or floors: %s" % ", ".join(broken))
        sys.exit(1)


if __name__ == "__main__":
    main()
