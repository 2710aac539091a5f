"""Sign-ins through the helper on a real keyring (a private session bus and Secret Service daemon,
the helper started by a registered fake app), with the main thread's latency meanwhile.

1. "signins.places" over 2,500 items of one member: the time of each page (from 0, 1,000, 2,000).
2. "signins.deleteAll" of 1,000 items of another member: its time.
3. Round trips of a cheap request (an unknown operation, refused on the main thread) while each of
   those runs, beside the same requests with the helper idle: p50 and p99. The keychain works on its
   own queue, so the main thread stays free and the two should be close.
The items live in the daemon's in-memory collection: the login collection rewrites its whole file
on every change, which would only slow the seeding. Exit status 1 when a floor is broken.
Usage: python3 bench/bench_signins.py  (VANTLE_BIN names the built bin/ folder)
"""
import base64
import json
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e", "fixtures"))
from keyring import KeyringWorld  # noqa: E402

ORG = "0f8e5c1a-2b3c-4d5e-8f90-a1b2c3d4e5f6"
LISTED = "11111111-2222-4333-8444-555555555555"
DELETED = "22222222-2222-4333-8444-555555555555"
broken = []


def check(name, value, floor, unit):
    ok = value <= floor
    print("  %-52s %10.1f %s   (floor %g %s)%s" % (name, value, unit, floor, unit, "" if ok else "  BROKEN"))
    if not ok:
        broken.append(name)


def pct(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(len(ordered) * p / 100))]


def seed(session, member, count):
    """Saves `count` sign-ins of `member`, 100 requests in flight at a time."""
    for start in range(0, count, 100):
        batch = range(start, min(count, start + 100))
        for i in batch:
            account = base64.b64encode(b"user%05d@example.com" % i).decode()
            session.send("seed%d" % i, "signins.save", {"org": ORG, "member": member, "scheme": "https",
                                                        "host": "site%d.example.com" % (i % 50), "port": 443,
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


def main():
    with KeyringWorld() as world:
        session = world.start()
        session.use_memory_collection()
        t = time.monotonic()
        seed(session, LISTED, 2500)
        seed(session, DELETED, 1000)
        print("seeded 3,500 sign-ins in %.1f s" % (time.monotonic() - t))

        idle = idle_pings(session, 300)
        pages, busy = [], []
        for start in (0, 1000, 2000):
            result, ms, rtts = during(session, "signins.places", {"org": ORG, "member": LISTED, "from": start})
            assert result["total"] == 2500 and len(result["places"]) == (500 if start == 2000 else 1000), result
            pages.append(ms)
            busy += rtts
        result, delete_ms, rtts = during(session, "signins.deleteAll", {"org": ORG, "member": DELETED})
        assert result == {"deleted": 1000}, result
        busy += rtts

        print("signins.places over 2,500 items, pages of 1,000: %s ms" % ", ".join("%.0f" % p for p in pages))
        print("signins.deleteAll of 1,000 items: %.0f ms" % delete_ms)
        print("round trips of a cheap request (%d idle, %d during the keychain calls):" % (len(idle), len(busy)))
        print("  idle:   p50 %.2f ms, p99 %.2f ms" % (pct(idle, 50), pct(idle, 99)))
        print("  during: p50 %.2f ms, p99 %.2f ms" % (pct(busy, 50), pct(busy, 99)))
        check("p50 during, beside idle (ratio x100)", 100 * pct(busy, 50) / max(pct(idle, 50), 0.01), 1000, "%")
        check("p99 during the keychain calls", pct(busy, 99), 50, "ms")
    if broken:
        print("broken floors: %s" % ", ".join(broken))
        sys.exit(1)


if __name__ == "__main__":
    main()
