#include "host_core/host_relay.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "host_core/native_frames.h"

namespace vantle {
namespace {

using namespace std::chrono_literals;

// A request body of exactly `size` bytes.
std::string request(std::size_t size, const std::string& id) {
  std::string body = R"({"t":"req","id":)" + id + R"(,"p":"")" + "}";
  body.insert(body.size() - 2, std::string(size - body.size(), 'x'));
  return body;
}

// CPU time the thread with `cpuClock` has used so far.
std::chrono::nanoseconds threadCpu(clockid_t cpuClock) {
  timespec used{};
  ::clock_gettime(cpuClock, &used);
  return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
}

// The scheduler's state letter of this process's thread `tid` ('S' while it sleeps in a call).
char threadState(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto end = line.rfind(") ");  // after the command name, which may hold anything
  return end == std::string::npos || end + 2 >= line.size() ? '?' : line[end + 2];
}

class RelayFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ::signal(SIGPIPE, SIG_IGN);
    char folder[] = "/tmp/relay-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    folder_ = folder;
    ASSERT_EQ(::pipe(in_), 0);
    ASSERT_EQ(::pipe(out_), 0);
  }
  void TearDown() override {
    for (int fd : {in_[1], out_[0], listener_}) {
      if (fd >= 0) ::close(fd);
    }
    std::filesystem::remove_all(folder_);
  }

  std::string path() const { return folder_ + "/b.sock"; }

  void listen() {
    listener_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path().c_str());
    ASSERT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener_, 4), 0);
  }

  // Starts the relay on its own thread. The relay outlives the test: its threads are detached.
  void start() {
    HostRelay::Setup setup;
    setup.input = in_[0];
    setup.output = out_[1];
    setup.socketPath = path();
    setup.hello = R"({"t":"host"})";
    setup.isBridge = [this](int) { return isBridge_.load(); };
    setup.retry = 0.05;
    setup.log = [this](const std::string& line) {
      std::lock_guard guard(logLock_);
      log_.push_back(line);
    };
    // Never destroyed, so detached relay threads never outlive their relay.
    static auto* relays = new std::vector<std::unique_ptr<HostRelay>>();
    relays->push_back(std::make_unique<HostRelay>(std::move(setup)));
    HostRelay* relay = relays->back().get();
    std::promise<void> running;
    end_ = std::async(std::launch::async, [relay, this, &running] {
      relayThread_ = ::gettid();
      ::pthread_getcpuclockid(::pthread_self(), &relayCpuClock_);
      running.set_value();
      const auto end = relay->run();
      ::close(in_[0]);  // no longer read once the relay reported
      ::close(out_[1]);
      return end;
    });
    running.get_future().wait();
  }

  // Waits until the relay's thread sleeps, seen twice a millisecond apart without using CPU in
  // between: it has done all it had to do. A relay that spins never gets there.
  bool relaySleeps() {
    auto used = relayCpu();
    for (auto giveUp = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < giveUp;) {
      const bool asleep = threadState(relayThread_) == 'S';
      std::this_thread::sleep_for(1ms);
      const auto now = relayCpu();
      if (asleep && threadState(relayThread_) == 'S' && now == used) return true;
      used = now;
    }
    return false;
  }

  std::chrono::nanoseconds relayCpu() const { return threadCpu(relayCpuClock_); }

  void fromBrowser(const std::string& body) {
    ASSERT_TRUE(NativeFrames::writeAll(in_[1], NativeFrames::encode(body)));
  }
  void closeBrowser() {
    ::close(in_[1]);
    in_[1] = -1;
  }

  int accept() {
    const int fd = ::accept(listener_, nullptr, nullptr);
    // Only a guard against a relay that hangs: a sanitizer build on a loaded machine took over 6 s
    // to drop a megabyte of empty frames.
    timeval tv{60, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
  }

  int count(const std::string& line) {
    std::lock_guard guard(logLock_);
    return static_cast<int>(std::count(log_.begin(), log_.end(), line));
  }

  bool waitFor(const std::string& line, int times = 1) {
    for (int i = 0; i < 500; ++i) {
      if (count(line) >= times) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  HostRelay::End finish() {
    EXPECT_EQ(end_.wait_for(5s), std::future_status::ready);
    return end_.get();
  }

  std::string folder_;
  int in_[2] = {-1, -1};
  int out_[2] = {-1, -1};
  int listener_ = -1;
  std::atomic<bool> isBridge_{true};
  std::mutex logLock_;
  std::vector<std::string> log_;
  std::future<HostRelay::End> end_;
  pid_t relayThread_ = 0;
  clockid_t relayCpuClock_{};
};

TEST_F(RelayFixture, HoldsOnlyTheLatestHelloUntilConnectedThenIntroducesItself) {
  start();
  ASSERT_TRUE(waitFor("waiting for the Vantle app"));
  fromBrowser(R"({"t":"hello","n":1})");
  fromBrowser(R"({"t":"evt"})");
  fromBrowser(R"({"t":"evt"})");
  fromBrowser(R"({"t":"hello","n":2})");
  ASSERT_TRUE(
      waitFor("the app is not connected yet: frames other than the hello wait for nothing and are dropped"));
  std::this_thread::sleep_for(200ms);  // several more failed attempts
  listen();
  const int server = accept();
  FrameReader reader(server, NativeFrames::fromExtensionMax);
  EXPECT_EQ(reader.next(), Frame::complete(R"({"t":"host"})"));
  EXPECT_EQ(reader.next(), Frame::complete(R"({"t":"hello","n":2})"));
  ASSERT_TRUE(waitFor("connected to the app"));
  fromBrowser(R"({"t":"res","id":1})");
  EXPECT_EQ(reader.next(), Frame::complete(R"({"t":"res","id":1})"));
  EXPECT_EQ(count("waiting for the Vantle app"), 1);
  EXPECT_EQ(
      count("the app is not connected yet: frames other than the hello wait for nothing and are dropped"), 1);
  closeBrowser();
  EXPECT_EQ(finish(), HostRelay::End::browserClosed);
  ::close(server);
}

TEST_F(RelayFixture, FiltersKindsBothWaysAndAnswersTooLargeRequests) {
  listen();
  start();
  const int server = accept();
  FrameReader fromHost(server, NativeFrames::fromExtensionMax);
  EXPECT_EQ(fromHost.next(), Frame::complete(R"({"t":"host"})"));

  for (const char* body :
       {R"({"t":"req"})", "[1]", "not json", R"({"t":5})", "{\"t\":\"evt\",\"x\":\"\xff\"}"}) {
    fromBrowser(body);
  }
  fromBrowser(R"({"t":"evt","n":1})");
  EXPECT_EQ(fromHost.next(), Frame::complete(R"({"t":"evt","n":1})"));
  // One line for the first drop of a kind; the others are counted, not logged one by one.
  EXPECT_EQ(count("dropped a frame from the browser that is not a hello, an answer or an event"), 1);

  auto toHost = [&](const std::string& body) {
    ASSERT_TRUE(NativeFrames::writeAll(server, NativeFrames::encode(body)));
  };
  FrameReader toBrowser(out_[0], NativeFrames::fromExtensionMax);
  toHost(R"({"t":"res","id":1})");
  toHost(request(1'000'000, "1"));
  EXPECT_EQ(toBrowser.next(), Frame::complete(request(1'000'000, "1")));
  EXPECT_EQ(count("dropped a frame from the app that is not a request"), 1);

  toHost(request(1'000'001, "true"));
  toHost(request(1'000'001, "\"7\""));
  toHost(request(1'000'001, "7"));
  EXPECT_EQ(
      fromHost.next(),
      Frame::complete(R"({"error":{"code":"too_large","message":"That request is larger than the browser )"
                      R"(accepts."},"id":7,"ok":false,"t":"res"})"));
  EXPECT_EQ(count("refused a request of 1000001 bytes: Chrome takes at most 1000000"), 1);

  // Over the reading limit both ways: skipped, and the streams stay in step.
  toHost(request(7'000'001, "8"));
  toHost(R"({"t":"req","id":9})");
  EXPECT_EQ(toBrowser.next(), Frame::complete(R"({"t":"req","id":9})"));
  EXPECT_EQ(count("dropped a frame from the app over 7000000 bytes"), 1);
  fromBrowser(std::string(7'000'001, ' '));
  fromBrowser(R"({"t":"hello"})");
  EXPECT_EQ(fromHost.next(), Frame::complete(R"({"t":"hello"})"));
  EXPECT_EQ(count("dropped a frame from the browser over 7000000 bytes"), 1);

  ::close(server);  // the helper goes away
  EXPECT_EQ(finish(), HostRelay::End::bridgeLost);
}

// Large bodies are read and checked piece by piece as they arrive: a fault in any piece drops
// the frame, a kind given only at the end is seen, and each body's check starts afresh.
TEST_F(RelayFixture, LargeFramesArrivingInPiecesAreCheckedWhole) {
  listen();
  start();
  const int server = accept();
  FrameReader fromHost(server, NativeFrames::fromExtensionMax);
  EXPECT_EQ(fromHost.next(), Frame::complete(R"({"t":"host"})"));
  const auto inPieces = [](int fd, const std::string& body) {
    const std::string framed = NativeFrames::encode(body);
    const std::size_t piece = framed.size() / 4 + 1;
    for (std::size_t at = 0; at < framed.size(); at += piece) {
      ASSERT_TRUE(NativeFrames::writeAll(fd, std::string_view(framed).substr(at, piece)));
      std::this_thread::sleep_for(2ms);
    }
  };
  const std::string filler(300'000, 'x');
  const std::string good = R"({"p":")" + filler + "\u00e9\xc3\xa9" + R"(","t":"evt"})";
  for (const std::string& bad : {
           R"({"t":"evt","p":")" + filler.substr(0, 150'000) + "\xff" + filler.substr(150'000) + R"("})",
           R"({"p":")" + filler + R"(","t":"req"})",
           R"({"t":"evt","p":")" + filler + R"(","n":12)",
       }) {
    inPieces(in_[1], bad);
  }
  inPieces(in_[1], good);
  EXPECT_EQ(fromHost.next(), Frame::complete(good));
  EXPECT_EQ(count("dropped a frame from the browser that is not a hello, an answer or an event"), 1);

  FrameReader toBrowser(out_[0], NativeFrames::fromExtensionMax);
  inPieces(server, R"({"t":"req","id":1,"p":")" + filler + "\n\t" + filler + R"("]})");
  inPieces(server, request(900'000, "2"));
  EXPECT_EQ(toBrowser.next(), Frame::complete(request(900'000, "2")));
  EXPECT_EQ(count("dropped a frame from the app that is not a request"), 1);
  ::close(server);
  EXPECT_EQ(finish(), HostRelay::End::bridgeLost);
}

// 1 MiB of zero-length frames is 262,144 drops: the log gets a line and a count, not a flood.
TEST_F(RelayFixture, AFloodOfDroppedFramesLogsALineAndACount) {
  listen();
  start();
  const int server = accept();
  FrameReader fromHost(server, NativeFrames::fromExtensionMax);
  EXPECT_EQ(fromHost.next(), Frame::complete(R"({"t":"host"})"));
  const auto begun = std::chrono::steady_clock::now();
  ASSERT_TRUE(NativeFrames::writeAll(in_[1], std::string(1 << 20, '\0')));
  fromBrowser(R"({"t":"evt"})");
  EXPECT_EQ(fromHost.next(), Frame::complete(R"({"t":"evt"})"));
  closeBrowser();
  EXPECT_EQ(finish(), HostRelay::End::browserClosed);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - begun);
  std::lock_guard guard(logLock_);
  const auto drops = std::count_if(log_.begin(), log_.end(), [](const std::string& line) {
    return line.starts_with("dropped a frame from the browser that is not");
  });
  EXPECT_GE(drops, 1);
  // The first, at most one count a second however long a loaded machine takes, the rest at the end.
  EXPECT_LE(drops, 2 + seconds.count());
  ::close(server);
}

TEST_F(RelayFixture, HangsUpOnAServerThatIsNotTheHelperAndKeepsTrying) {
  isBridge_ = false;
  listen();
  start();
  for (int i = 0; i < 3; ++i) ::close(accept());
  ASSERT_TRUE(waitFor("hung up on the socket's server: it is not Vantle's signed helper", 3));
  EXPECT_EQ(count("connected to the app"), 0);
  closeBrowser();
  EXPECT_EQ(finish(), HostRelay::End::browserClosed);
}

TEST_F(RelayFixture, BrowserClosingWhileWaitingEndsAtOnce) {
  start();
  ASSERT_TRUE(waitFor("waiting for the Vantle app"));
  closeBrowser();
  EXPECT_EQ(finish(), HostRelay::End::browserClosed);
}

TEST_F(RelayFixture, FailedWriteToTheBrowserEndsAsBrowserClosed) {
  listen();
  start();
  const int server = accept();
  FrameReader fromHost(server, NativeFrames::fromExtensionMax);
  EXPECT_EQ(fromHost.next(), Frame::complete(R"({"t":"host"})"));
  ::close(out_[0]);
  out_[0] = -1;
  ASSERT_TRUE(NativeFrames::writeAll(server, NativeFrames::encode(R"({"t":"req","id":1})")));
  EXPECT_EQ(finish(), HostRelay::End::browserClosed);
  // The relay shut the socket down, so the helper sees the end.
  EXPECT_EQ(fromHost.next(), std::nullopt);
  ::close(server);
}

// The relay runs on one thread: what it cannot write yet waits in a queue per direction, and it
// goes on reading the other side meanwhile.
namespace flow {

std::string framed(const char* kind, std::size_t size) {
  std::string body = std::string(R"({"t":")") + kind + R"(","p":"")" + "}";
  body.insert(body.size() - 2, std::string(size - body.size(), 'x'));
  return NativeFrames::encode(body);
}

// Writes `frame` over and over without blocking until `fd` has taken nothing for two seconds
// (or far more than the relay may hold); the bytes it took. `fd` is left blocking.
std::size_t pushUntilHeld(int fd, const std::string& frame) {
  const int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  std::size_t taken = 0;
  while (taken < 4 * HostRelay::queueBound) {
    const std::size_t at = taken % frame.size();
    const ssize_t n = ::write(fd, frame.data() + at, frame.size() - at);
    if (n > 0) {
      taken += static_cast<std::size_t>(n);
      continue;
    }
    pollfd writable{fd, POLLOUT, 0};
    if (::poll(&writable, 1, 2000) == 0) break;
  }
  ::fcntl(fd, F_SETFL, flags);
  return taken;
}

}  // namespace flow

// Both peers write several large frames before reading any: the relay takes them both in, so
// neither peer's write waits on the other's.
TEST_F(RelayFixture, LargeFramesBothWaysAtOnceDoNotDeadlock) {
  listen();
  start();
  const int server = accept();
  FrameReader atApp(server, NativeFrames::fromExtensionMax);
  EXPECT_EQ(atApp.next(), Frame::complete(R"({"t":"host"})"));

  const std::vector<std::string> events = {flow::framed("evt", 7'000'000), flow::framed("evt", 20)};
  const std::vector<std::string> requests = {flow::framed("req", 1'000'000), flow::framed("req", 999'999),
                                             flow::framed("req", 1'000'000), flow::framed("req", 20)};
  auto writeAll = [](int fd, const std::vector<std::string>& frames) {
    for (const auto& frame : frames) {
      if (!NativeFrames::writeAll(fd, frame)) return false;
    }
    return true;
  };
  auto browserWrote = std::async(std::launch::async, writeAll, in_[1], events);
  auto appWrote = std::async(std::launch::async, writeAll, server, requests);
  const bool bothWrote = browserWrote.wait_for(30s) == std::future_status::ready &&
                         appWrote.wait_for(30s) == std::future_status::ready;
  if (!bothWrote) ::shutdown(server, SHUT_RDWR);  // unstick the writers so the test can end
  ASSERT_TRUE(bothWrote) << "the relay stopped reading one side while the other's write waited";
  EXPECT_TRUE(browserWrote.get());
  EXPECT_TRUE(appWrote.get());

  FrameReader atBrowser(out_[0], NativeFrames::fromExtensionMax);
  for (const auto& frame : requests) EXPECT_EQ(atBrowser.next(), Frame::complete(frame.substr(4)));
  for (const auto& frame : events) EXPECT_EQ(atApp.next(), Frame::complete(frame.substr(4)));
  closeBrowser();
  EXPECT_EQ(finish(), HostRelay::End::browserClosed);
  ::close(server);
}

// A side that stops reading: the relay keeps reading the other side's frames up to its bound
// and no further, frames the other way still pass, and when the stalled side goes away the
// relay ends as that side's end.
TEST_F(RelayFixture, AnAppThatStopsReadingHoldsTheBrowserAtTheBound) {
  listen();
  start();
  const int server = accept();
  FrameReader atApp(server, NativeFrames::fromExtensionMax);
  EXPECT_EQ(atApp.next(), Frame::complete(R"({"t":"host"})"));
  ASSERT_TRUE(waitFor("connected to the app"));

  const std::size_t taken = flow::pushUntilHeld(in_[1], flow::framed("evt", 256 << 10));
  EXPECT_GE(taken, HostRelay::queueBound);
  EXPECT_LE(taken, HostRelay::queueBound + (2 << 20));

  ASSERT_TRUE(NativeFrames::writeAll(server, flow::framed("req", 100)));
  FrameReader atBrowser(out_[0], NativeFrames::fromExtensionMax);
  EXPECT_EQ(atBrowser.next(), Frame::complete(flow::framed("req", 100).substr(4)));

  ::close(server);
  EXPECT_EQ(finish(), HostRelay::End::bridgeLost);
}

TEST_F(RelayFixture, ABrowserThatStopsReadingHoldsTheAppAtTheBound) {
  listen();
  start();
  const int server = accept();
  FrameReader atApp(server, NativeFrames::fromExtensionMax);
  EXPECT_EQ(atApp.next(), Frame::complete(R"({"t":"host"})"));

  const std::size_t taken = flow::pushUntilHeld(server, flow::framed("req", 256 << 10));
  EXPECT_GE(taken, HostRelay::queueBound);
  EXPECT_LE(taken, HostRelay::queueBound + (2 << 20));

  fromBrowser(R"({"t":"evt","n":1})");
  EXPECT_EQ(atApp.next(), Frame::complete(R"({"t":"evt","n":1})"));

  ::close(out_[0]);  // the browser goes away without reading
  out_[0] = -1;
  EXPECT_EQ(finish(), HostRelay::End::browserClosed);
  ::close(server);
}

// Far more than the kernel buffers hold, sent and then closed before the other side reads
// anything: every frame still arrives, then the relay ends as the closing side's end.
TEST_F(RelayFixture, WhatTheAppSentBeforeClosingStillArrives) {
  listen();
  start();
  const int server = accept();
  FrameReader atApp(server, NativeFrames::fromExtensionMax);
  EXPECT_EQ(atApp.next(), Frame::complete(R"({"t":"host"})"));
  const std::string request = flow::framed("req", 64 << 10);
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(NativeFrames::writeAll(server, request));
  ::shutdown(server, SHUT_WR);
  FrameReader atBrowser(out_[0], NativeFrames::fromExtensionMax);
  for (int i = 0; i < 40; ++i) ASSERT_EQ(atBrowser.next(), Frame::complete(request.substr(4))) << i;
  EXPECT_EQ(finish(), HostRelay::End::bridgeLost);
  ::close(server);
}

TEST_F(RelayFixture, WhatTheBrowserSentBeforeClosingStillArrives) {
  listen();
  start();
  const int server = accept();
  FrameReader atApp(server, NativeFrames::fromExtensionMax);
  EXPECT_EQ(atApp.next(), Frame::complete(R"({"t":"host"})"));
  const std::string event = flow::framed("evt", 64 << 10);
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(NativeFrames::writeAll(in_[1], event));
  closeBrowser();
  for (int i = 0; i < 40; ++i) ASSERT_EQ(atApp.next(), Frame::complete(event.substr(4))) << i;
  EXPECT_EQ(finish(), HostRelay::End::browserClosed);
  EXPECT_EQ(atApp.next(), std::nullopt);
  ::close(server);
}

// After the app's end, only the browser's queue is drained: frames still queued for the app
// are never written, so the app's socket turning writable must not wake the relay. It sleeps
// while the browser does not read, with more for the browser than its pipe holds.
TEST_F(RelayFixture, DrainingOneSideIsNotWokenByTheOther) {
  listen();
  start();
  const int server = accept();
  FrameReader atApp(server, NativeFrames::fromExtensionMax);
  EXPECT_EQ(atApp.next(), Frame::complete(R"({"t":"host"})"));
  // Frames for the app beyond what its socket holds, requests the browser does not read, then
  // the app's end.
  ASSERT_TRUE(NativeFrames::writeAll(in_[1], flow::framed("evt", 4 << 20)));
  const std::string request = flow::framed("req", 1'000'000);
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(NativeFrames::writeAll(server, request));
  ::shutdown(server, SHUT_WR);
  ASSERT_TRUE(relaySleeps()) << "the relay never slept with the browser not reading";
  std::string some(64 << 10, '\0');
  std::size_t taken = 0;  // the app empties its socket, which then has room again
  for (ssize_t n; (n = ::recv(server, some.data(), some.size(), MSG_DONTWAIT)) > 0;) taken += n;
  ASSERT_GT(taken, 0u);

  ASSERT_TRUE(relaySleeps()) << "the app's socket with room again woke the relay for good";
  const auto before = relayCpu();
  std::this_thread::sleep_for(500ms);
  EXPECT_LT(relayCpu() - before, 100ms) << "the relay spun while the browser did not read";

  FrameReader atBrowser(out_[0], NativeFrames::fromExtensionMax);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(atBrowser.next(), Frame::complete(request.substr(4))) << i;
  EXPECT_EQ(finish(), HostRelay::End::bridgeLost);
  ::close(server);
}

// After relaying a frame the relay looks for the answer a moment without sleeping; with nothing
// more coming it sleeps, however many frames it has just relayed each way.
TEST_F(RelayFixture, AnIdleRelaySleepsOnceItHasRelayed) {
  listen();
  start();
  const int server = accept();
  FrameReader atApp(server, NativeFrames::fromExtensionMax);
  EXPECT_EQ(atApp.next(), Frame::complete(R"({"t":"host"})"));
  FrameReader atBrowser(out_[0], NativeFrames::fromExtensionMax);
  for (int i = 0; i < 50; ++i) {
    fromBrowser(R"({"t":"evt"})");
    ASSERT_EQ(atApp.next(), Frame::complete(R"({"t":"evt"})"));
    ASSERT_TRUE(NativeFrames::writeAll(server, NativeFrames::encode(request(64, std::to_string(i)))));
    ASSERT_EQ(atBrowser.next(), Frame::complete(request(64, std::to_string(i))));
  }
  ASSERT_TRUE(relaySleeps()) << "the relay never slept with nothing to relay";
  const auto before = relayCpu();
  std::this_thread::sleep_for(500ms);
  EXPECT_LT(relayCpu() - before, 100ms) << "the relay spun with nothing to relay";
  closeBrowser();
  EXPECT_EQ(finish(), HostRelay::End::browserClosed);
  ::close(server);
}

}  // namespace
}  // namespace vantle
