"""The whole bridge path, app -> helper -> socket -> host -> browser side and back, against two
chained socat relays over the same hops, driven by the same compiled driver in the same run.

Both paths are driven by bench-path-driver: on the app side it is the helper's parent (a
registered fake app) or socat's, on the browser side the host's parent (a registered fake
browser) or the far socat's, each holding its child's pipes, so both paths have the same
processes and hops: driver | pipe | helper or socat | unix socket | host or socat | pipe | driver.
socat's buffer holds the largest frame whole. The paths run interleaved, alternating which goes
first, and each figure is the median of the per-round ratios bridge / socat. Also prints the
helper's resident memory after start-up, while idle.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e", "fixtures"))
from host_harness import SETTINGS, TEAM, environment, isolated  # noqa: E402
from test_bridge import CHROME_TEAM, HELPER, HOST, ORIGIN, World  # noqa: E402
from common import BIN  # noqa: E402

DRIVER = os.path.join(BIN, "bench-path-driver")
SIZES = (256, 65536)
ROUNDS = int(os.environ.get("BENCH_ROUNDS", 21))
TRIPS = {256: 400, 65536: 100}        # round trips per round, one in flight
# Round trips per round, several in flight: enough for about 50 ms of 256 B frames, so that the
# driver's thread start and where the scheduler first puts each process weigh little against
# the steady flow (at 1,000, runs of either path a few rounds apart differed by up to 3x).
PIPELINED = {256: 5000, 65536: 120}
SOCAT_BUFFER = max(SIZES) + 4         # the largest frame with its length


def window(size):
    """Requests in flight: at most about 128 KiB of frames, so that neither path's pipes and
    socket buffers fill both ways at once (socat would stall)."""
    return max(1, min(64, 131072 // size))


class Driver:
    def __init__(self, cmd, env=None):
        self.proc = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                     text=True, env=env)

    def line(self):
        line = self.proc.stdout.readline()
        if not line:
            raise RuntimeError("the driver ended: %s" % self.proc.args)
        return line.split()

    def ask(self, order):
        self.proc.stdin.write(order + "\n")
        self.proc.stdin.flush()
        return self.line()

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()


class BridgePath:
    def __init__(self):
        self.world = World()
        app = self.world.copy(DRIVER, "app-driver", SETTINGS["VANTLE_APP_BUNDLE_ID"], TEAM)
        chrome = self.world.copy(DRIVER, "chrome-driver", "com.google.Chrome", CHROME_TEAM)
        root = self.world.home.root
        self.app = Driver(isolated([app, "app", "lines", HELPER], root), environment())
        self.idle_kib = int(self.app.line()[1])
        assert self.app.line() == ["listening"]
        self.browser = Driver(isolated([chrome, "echo", HOST, ORIGIN], root), environment())
        assert self.app.line() == ["ready"]

    def close(self):
        self.app.close()
        self.browser.close()
        self.world.close()


class SocatPath:
    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="bench-relay-")
        path = os.path.join(self.folder, "s")
        buffer = "-b%d" % SOCAT_BUFFER
        self.browser = Driver([DRIVER, "echo", "socat", buffer, "UNIX-LISTEN:%s" % path, "STDIO"])
        while not os.path.exists(path):
            time.sleep(0.01)
        self.app = Driver([DRIVER, "app", "frames", "socat", buffer, "STDIO", "UNIX-CONNECT:%s" % path])
        assert self.app.line() == ["ready"]

    def close(self):
        self.app.close()
        self.browser.close()
        shutil.rmtree(self.folder, ignore_errors=True)


def measure(path, size):
    rt = path.app.ask("rt %d %d" % (size, TRIPS[size]))
    tp = path.app.ask("tp %d %d %d" % (size, PIPELINED[size], window(size)))
    return float(rt[1]), float(rt[2]), float(tp[1])


def main():
    if shutil.which("socat") is None:
        print("socat is missing (scripts/deps.sh installs it)")
        return 1
    bridge, socat = BridgePath(), SocatPath()
    try:
        for size in SIZES:  # warm-up
            measure(bridge, size)
            measure(socat, size)
        ratios = {size: [] for size in SIZES}
        figures = {(name, size): [] for name in ("bridge", "socat x2") for size in SIZES}
        for round in range(ROUNDS):
            for size in SIZES:
                order = (("bridge", bridge), ("socat x2", socat))
                results = {}
                for name, path in (order if round % 2 == 0 else reversed(order)):
                    results[name] = measure(path, size)
                    figures[(name, size)].append(results[name])
                b, s = results["bridge"], results["socat x2"]
                ratios[size].append((b[0] / s[0], b[1] / s[1], b[2] / s[2]))
        idle = bridge.idle_kib
    finally:
        bridge.close()
        socat.close()

    load = os.getloadavg()
    print("load average %.1f %.1f %.1f on %d cores; %d interleaved rounds" % (*load, os.cpu_count(), ROUNDS))
    print("%-9s %7s %12s %12s %14s" % ("path", "frame", "p50 (us)", "p99 (us)", "round trips/s"))
    for (name, size), runs in figures.items():
        print("%-9s %7d %12.0f %12.0f %14.0f" % (name, size, *(statistics.median(r[i] for r in runs) for i in range(3))))
    for size in SIZES:
        p50, p99, tp = (statistics.median(r[i] for r in ratios[size]) for i in range(3))
        print("frame %6d B: bridge/socat x2 p50 x%.2f (target <= x2.0), p99 x%.2f (target <= x2.0), "
              "throughput x%.2f (target >= x0.5)" % (size, p50, p99, tp))
    print("helper idle resident memory: %.1f MB (target <= 7 MB)" % (idle * 1024 / 1e6))
    return 0


if __name__ == "__main__":
    sys.exit(main())
