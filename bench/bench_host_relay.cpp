// Relay throughput and latency through the host's relay (kind filtering, framing, the bounded
// queues) beside a plain byte relay between the same descriptors, and its throughput and round
// trip's median beside socat's (given a buffer as large as the largest frame), on the same
// frames, in one run.
// The browser side is a pair of pipes, the app side a unix socket, as in the host program. The
// host's relay and socat each run in a process of their own, so both pay the same hops.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host_core/host_relay.h"
#include "host_core/native_frames.h"

namespace {

using Clock = std::chrono::steady_clock;
using vantle::FrameReader;
using vantle::HostRelay;
namespace NativeFrames = vantle::NativeFrames;

std::string body(const char* kind, std::size_t size) {
  std::string b = std::string(R"({"t":")") + kind + R"(","p":"")" + "}";
  b.insert(b.size() - 2, std::string(size - b.size(), 'x'));
  return b;
}

// The two ends a test drives: the browser's (write to input, read from output) and the app's.
struct Ends {
  int browserIn = -1;   // we write browser frames here
  int browserOut = -1;  // we read frames for the browser here
  int app = -1;         // the accepted bridge connection
};

std::string socketPath(int n) {
  return "/tmp/vantle-bench-" + std::to_string(::getpid()) + "-" + std::to_string(n) + ".sock";
}

int listenAt(const std::string& path) {
  ::unlink(path.c_str());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strcpy(a.sun_path, path.c_str());
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 1) != 0) std::abort();
  return fd;
}

// Every descriptor is opened close-on-exec, so a relay's process holds only its own ends.
void pipes(int (&in)[2], int (&out)[2]) {
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) std::abort();
}

int acceptOne(int listener) {
  return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

void copyLoop(int from, int to) {
  std::vector<char> buffer(65536);
  for (;;) {
    const ssize_t n = ::read(from, buffer.data(), buffer.size());
    if (n <= 0 || !NativeFrames::writeAll(to, std::string_view(buffer.data(), static_cast<std::size_t>(n))))
      break;
  }
  ::shutdown(to, SHUT_WR);
}

// The host's relay between fresh pipes and a fresh socket, in a process of its own as socat is
// and as the host program is. It ends when the browser side closes.
Ends startHostRelay(int n) {
  int in[2], out[2];
  pipes(in, out);
  const std::string path = socketPath(n);
  const int listener = listenAt(path);
  if (::fork() == 0) {
    // Only the forking thread lives on here: keep the two browser ends, drop everything else.
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::close_range(3, ~0U, 0);
    ::prctl(PR_SET_NAME, "host-relay");  // told apart from the driver in a profile
    HostRelay::Setup setup;
    setup.socketPath = path;
    setup.hello = R"({"t":"host"})";
    setup.isBridge = [](int) { return true; };
    setup.retry = 0.01;
    setup.log = [](const std::string&) {};
    auto* relay = new HostRelay(std::move(setup));  // lives to the end of the process, as in the host
    relay->run();
    _exit(0);
  }
  ::close(in[0]);
  ::close(out[1]);
  Ends ends{in[1], out[0], acceptOne(listener)};
  ::close(listener);
  ::unlink(path.c_str());
  FrameReader hello(ends.app, NativeFrames::fromExtensionMax);
  hello.next();
  return ends;
}

// A plain relay: two threads copying bytes, nothing parsed.
Ends startPlainRelay(int n) {
  int in[2], out[2];
  pipes(in, out);
  const std::string path = socketPath(n);
  const int listener = listenAt(path);
  const int client = HostRelay::connect(path);
  Ends ends{in[1], out[0], acceptOne(listener)};
  ::close(listener);
  ::unlink(path.c_str());
  std::thread(copyLoop, in[0], client).detach();
  std::thread(copyLoop, client, out[1]).detach();
  return ends;
}

// socat between the same pipes and a fresh socket, its buffer as large as the largest frame.
Ends startSocatRelay(int n, std::size_t largest) {
  int in[2], out[2];
  pipes(in, out);
  const std::string path = socketPath(n);
  const int listener = listenAt(path);
  const std::string buffer = "-b" + std::to_string(largest + 4);
  const std::string target = "UNIX-CONNECT:" + path;
  if (::fork() == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::execlp("socat", "socat", buffer.c_str(), "STDIO", target.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  Ends ends{in[1], out[0], acceptOne(listener)};
  ::close(listener);
  ::unlink(path.c_str());
  return ends;
}

enum Role { kHost, kPlain, kSocat };
constexpr int kRounds = 9;

Ends startRelay(Role role, int n, std::size_t largest) {
  switch (role) {
    case kHost:
      return startHostRelay(n);
    case kPlain:
      return startPlainRelay(n);
    case kSocat:
      break;
  }
  return startSocatRelay(n, largest);
}

// Seconds to pass `count` frames from `writeFd` to `readFd`.
double oneWay(int writeFd, int readFd, const std::string& frameBody, int count) {
  const std::string framed = NativeFrames::encode(frameBody);
  const auto start = Clock::now();
  std::thread writer([&] {
    for (int i = 0; i < count; ++i) NativeFrames::writeAll(writeFd, framed);
  });
  FrameReader reader(readFd, NativeFrames::fromExtensionMax);
  for (int i = 0; i < count; ++i) {
    if (!reader.next()) std::abort();
  }
  writer.join();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The answering side of a round trip: each event from the browser is answered by a request from
// the app of the same size, on its own thread so large frames never deadlock.
std::thread answerAtApp(int app, std::string request, int count) {
  return std::thread([app, request = std::move(request), count] {
    FrameReader atApp(app, NativeFrames::fromExtensionMax);
    for (int i = 0; i < count; ++i) {
      if (!atApp.next()) std::abort();
      NativeFrames::writeAll(app, request);
    }
  });
}

// Seconds of one round trip through `e`: an event from the browser until the app's answer arrives.
double roundTrip(const Ends& e, FrameReader& atBrowser, const std::string& event) {
  const auto start = Clock::now();
  NativeFrames::writeAll(e.browserIn, event);
  if (!atBrowser.next()) std::abort();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Seconds of each round trip through each of `relays`, taken in turn trip by trip, so every relay
// meets the machine in the same state (which CPUs are awake, what else runs). The turn runs
// forward and backward by turns, so each relay follows each of its neighbours, and itself, equally
// often: how quickly a trip's threads wake depends on where the trip before left them, and a
// fixed order once made the relay after the plain one look 1.6 times as fast as the other.
std::vector<std::vector<double>> roundTrips(const std::vector<Ends>& relays, std::size_t size, int count) {
  const std::string evt = NativeFrames::encode(body("evt", size));
  std::vector<std::thread> apps;
  std::vector<FrameReader> atBrowser;
  for (const Ends& e : relays) {
    apps.push_back(answerAtApp(e.app, NativeFrames::encode(body("req", size)), count));
    atBrowser.emplace_back(e.browserOut, NativeFrames::fromExtensionMax);
  }
  std::vector<std::vector<double>> seconds(relays.size());
  for (int i = 0; i < count; ++i) {
    for (std::size_t k = 0; k < relays.size(); ++k) {
      const std::size_t r = i % 2 == 0 ? k : relays.size() - 1 - k;
      seconds[r].push_back(roundTrip(relays[r], atBrowser[r], evt));
    }
  }
  for (auto& app : apps) app.join();
  return seconds;
}

double mean(const std::vector<double>& values) {
  double sum = 0;
  for (double v : values) sum += v;
  return sum / static_cast<double>(values.size());
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The round trip's median through the host's relay beside socat's with every thread and both
// relays on one CPU: the relays' own work, without the cost of waking a thread on another CPU,
// which depends on where the scheduler happens to place each relay and dominates small frames.
void oneCpuRoundTrips(const std::vector<std::size_t>& sizes, int& n) {
  cpu_set_t one;
  CPU_ZERO(&one);
  if (::sched_getcpu() < 0) return;
  CPU_SET(::sched_getcpu(), &one);
  if (::sched_setaffinity(0, sizeof one, &one) != 0) return;  // children and threads inherit it
  std::printf("\n%-9s %12s %12s %7s   (one CPU)\n", "frame", "host p50", "socat p50", "ratio");
  for (const std::size_t size : sizes) {
    const int trips =
        static_cast<int>(std::max<std::size_t>(50, std::min<std::size_t>(5000, (64u << 20) / size)));
    const Ends host = startHostRelay(n++);
    const Ends socat = startSocatRelay(n++, sizes.back());
    roundTrips({host, socat}, size, 20);
    std::vector<double> ratios, hostP50s, socatP50s;
    for (int round = 0; round < 5; ++round) {
      const auto both = roundTrips({host, socat}, size, trips / 5);
      hostP50s.push_back(median(both[0]) * 1e6);
      socatP50s.push_back(median(both[1]) * 1e6);
      ratios.push_back(hostP50s.back() / socatP50s.back());
    }
    std::printf("%-9zu %12.1f %12.1f %7.2f\n", size, median(hostP50s), median(socatP50s), median(ratios));
    for (int fd : {host.browserIn, host.browserOut, host.app, socat.browserIn, socat.browserOut, socat.app}) {
      ::close(fd);
    }
  }
}

}  // namespace

int main() {
  ::signal(SIGPIPE, SIG_IGN);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::vector<std::size_t> sizes = {256, 4096, 65536, 1'000'000};
  std::printf("%-9s %-12s %12s %12s %12s %7s   %12s %12s %7s   %12s %12s %7s\n", "frame", "direction",
              "host MB/s", "plain MB/s", "socat MB/s", "ratio", "host us/rt", "plain us/rt", "ratio",
              "host p50", "socat p50", "ratio");
  int n = 0;
  for (const std::size_t size : sizes) {
    const int count = static_cast<int>(std::max<std::size_t>(200, (256u << 20) / size / 4));
    const int trips =
        static_cast<int>(std::max<std::size_t>(50, std::min<std::size_t>(5000, (64u << 20) / size)));
    const double mb = static_cast<double>(size) * count / 1e6;
    // The relays are measured alternately, round by round, and medians kept: the machine is shared,
    // so single runs are noisy. Each round starts fresh relays, in an order that turns round by
    // round, because where the scheduler first puts a relay's threads tends to stay for the whole
    // round (two socat relays side by side differed by a third). The round trips come first, so no
    // relay meets them with a busier past than another: a relay that had just carried a stream
    // woke more slowly.
    std::vector<std::vector<double>> ups(3), downs(3);
    std::vector<double> hostRts, plainRts, socatRatios, hostP50s, socatP50s;
    for (int round = 0; round < kRounds; ++round) {
      const std::vector<Role> order =
          round % 2 == 0 ? std::vector{kHost, kPlain, kSocat} : std::vector{kSocat, kPlain, kHost};
      std::vector<Ends> relays;
      for (const Role role : order) relays.push_back(startRelay(role, n++, sizes.back()));
      roundTrips(relays, size, 20);
      const auto measured = roundTrips(relays, size, trips / kRounds);
      std::vector<std::vector<double>> rts(3);
      for (std::size_t k = 0; k < order.size(); ++k) rts[order[k]] = measured[k];
      hostRts.push_back(mean(rts[kHost]) * 1e6);
      plainRts.push_back(mean(rts[kPlain]) * 1e6);
      // The round trip's median beside socat's, as a ratio per round; the median of those is kept.
      hostP50s.push_back(median(rts[kHost]) * 1e6);
      socatP50s.push_back(median(rts[kSocat]) * 1e6);
      socatRatios.push_back(hostP50s.back() / socatP50s.back());
      for (std::size_t k = 0; k < order.size(); ++k) {
        const Ends& e = relays[k];
        ups[order[k]].push_back(oneWay(e.browserIn, e.app, body("evt", size), count / kRounds));
        downs[order[k]].push_back(oneWay(e.app, e.browserOut, body("req", size), count / kRounds));
      }
      for (const Ends& e : relays) {
        for (int fd : {e.browserIn, e.browserOut, e.app}) ::close(fd);
      }
    }
    const auto rate = [&](const std::vector<double>& seconds) { return mb / (median(seconds) * kRounds); };
    const double hostRt = median(hostRts), plainRt = median(plainRts);
    std::printf("%-9zu %-12s %12.1f %12.1f %12.1f %7.2f   %12.1f %12.1f %7.2f   %12.1f %12.1f %7.2f\n", size,
                "to app", rate(ups[kHost]), rate(ups[kPlain]), rate(ups[kSocat]),
                rate(ups[kHost]) / rate(ups[kPlain]), hostRt, plainRt, hostRt / plainRt, median(hostP50s),
                median(socatP50s), median(socatRatios));
    std::printf("%-9zu %-12s %12.1f %12.1f %12.1f %7.2f\n", size, "to browser", rate(downs[kHost]),
                rate(downs[kPlain]), rate(downs[kSocat]), rate(downs[kHost]) / rate(downs[kPlain]));
  }
  std::printf(
      "ratio: host throughput / plain (1.00 = as fast); round trip host / plain (1.00 = as fast);\n"
      "round-trip p50 host / socat, median of per-round ratios, trips taken in turn (target <= 1.3)\n");
  oneCpuRoundTrips(sizes, n);
  // Every relay's browser side is closed by now, so each relay process ends: reap them all.
  while (::wait(nullptr) > 0) {
  }
  return 0;
}
