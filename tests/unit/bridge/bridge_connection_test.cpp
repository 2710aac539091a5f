#include "bridge/bridge_connection.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "bridge/bridge_policy.h"
#include "bridge_test_support.h"
#include "host_core/native_frames.h"

namespace vantle::bridge {
namespace {

// A frame body of exactly `size` bytes that parses, numbered so order can be checked.
std::string bodyOf(std::size_t size, int number) {
  std::string head = "{\"t\":\"evt\",\"n\":" + std::to_string(number) + ",\"d\":\"";
  return head + std::string(size - head.size() - 2, 'x') + "\"}";
}

// The frames of bodies `count` bytes long, numbered from 0, as one stream.
std::string streamOf(std::size_t size, int count) {
  std::string stream;
  for (int i = 0; i < count; ++i) stream += NativeFrames::encode(bodyOf(size, i));
  return stream;
}

// Writes `stream` without blocking until the socket takes no byte for `stallMs` (the connection
// stopped reading) or all of it went; returns the bytes written.
std::size_t writeUntilStalled(int fd, std::string_view stream, int stallMs) {
  std::size_t written = 0;
  while (written < stream.size()) {
    ssize_t n = ::send(fd, stream.data() + written, stream.size() - written, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
      continue;
    }
    pollfd out{fd, POLLOUT, 0};
    if (::poll(&out, 1, stallMs) == 0) break;
  }
  return written;
}

struct Harness {
  asio::io_context main;
  int peer = -1;
  std::shared_ptr<BridgeConnection> connection;
  std::vector<int> numbers;  // main thread
  int ends = 0;              // main thread
  bool ended = false;        // main thread
  std::optional<BridgeConnection::End> end;

  explicit Harness(double helloWithin = 60) {
    int pair[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    peer = pair[1];
    connection =
        BridgeConnection::make(pair[0], "c1", main.get_executor(), [this](BridgeConnection::Item item) {
          if (auto* frame = std::get_if<BridgeFrames::Parsed>(&item)) {
            EXPECT_EQ(ends, 0) << "a frame after the end";
            numbers.push_back(Json::parse(rawJsonBytes(frame->raw))["n"].get<int>());
          } else {
            ++ends;
            ended = true;
            end = std::get<BridgeConnection::End>(item);
          }
        });
    connection->start(helloWithin);
  }
  ~Harness() {
    connection->shutDown();
    if (peer >= 0) ::close(peer);
    EXPECT_TRUE(test::runUntil(
        main, [this] { return ended; }, 30));
    EXPECT_EQ(ends, 1);
  }
};

// The socket is read on the main thread: while it is held, nothing is read beyond what the
// socket's own buffers take (far less than one of these frames), and once it runs every frame
// arrives, in order.
TEST(BridgeConnection, ReadsNothingWhileTheMainThreadIsHeldAndLosesNothing) {
  Harness harness;
  constexpr std::size_t kFrame = 2'000'000;
  constexpr int kFrames = 40;
  const std::string stream = streamOf(kFrame, kFrames);

  std::size_t written = writeUntilStalled(harness.peer, stream, 500);
  EXPECT_LT(written, kFrame);

  std::thread writer([&] { NativeFrames::writeAll(harness.peer, std::string_view(stream).substr(written)); });
  EXPECT_TRUE(test::runUntil(
      harness.main, [&] { return harness.numbers.size() == kFrames; }, 60));
  writer.join();
  for (int i = 0; i < static_cast<int>(harness.numbers.size()); ++i) EXPECT_EQ(harness.numbers[i], i);
}

// Many frames in one read, unusable ones among them, then the host's end: every usable frame is
// handed on in order, and the end exactly once, after them.
TEST(BridgeConnection, HandsEveryFrameOfAReadInOrderThenOneEnd) {
  Harness harness;
  std::string stream;
  for (int i = 0; i < 2000; ++i) {
    stream += NativeFrames::encode(bodyOf(40, i));
    if (i % 100 == 0) stream += NativeFrames::encode(i % 200 == 0 ? "[1]" : std::string("{\"a\":\0}", 7));
  }
  std::thread writer([&] {
    NativeFrames::writeAll(harness.peer, stream);
    ::close(std::exchange(harness.peer, -1));
  });
  EXPECT_TRUE(test::runUntil(
      harness.main, [&] { return harness.ended; }, 30));
  writer.join();
  ASSERT_EQ(harness.numbers.size(), 2000u);
  for (int i = 0; i < 2000; ++i) EXPECT_EQ(harness.numbers[i], i);
  EXPECT_EQ(harness.end, BridgeConnection::End::host);
}

// Without a usable frame in time, the connection ends with `noHello` and shuts its socket
// down; a frame in time stops the deadline.
TEST(BridgeConnection, TheHelloDeadline) {
  Harness silent(0.05), unusable(0.05), greeted(1.0);
  ASSERT_TRUE(NativeFrames::writeAll(unusable.peer, NativeFrames::encode("[1]")));
  for (Harness* harness : {&silent, &unusable}) {
    EXPECT_TRUE(test::runUntil(
        harness->main, [&] { return harness->ended; }, 30));
    EXPECT_EQ(harness->end, BridgeConnection::End::noHello);
    char byte;
    EXPECT_EQ(::recv(harness->peer, &byte, 1, 0), 0);  // shut down: the host reads the end
  }
  ASSERT_TRUE(NativeFrames::writeAll(greeted.peer, NativeFrames::encode(bodyOf(40, 7))));
  EXPECT_TRUE(test::runUntil(
      greeted.main, [&] { return !greeted.numbers.empty(); }, 30));
  test::runUntil(
      greeted.main, [] { return false; }, 1.5);  // past the deadline
  EXPECT_FALSE(greeted.ended);
  EXPECT_EQ(greeted.numbers, std::vector<int>{7});
}

// Frames written in one turn go out together at its end: what the socket takes at once from the
// main thread, the rest from the write queue. Either way they arrive whole and in order, each
// write reports success, and a write made after them still comes after them.
TEST(BridgeConnection, WritesInOrderWhetherTheSocketTakesThemOrNot) {
  Harness harness;
  constexpr int kFrames = 40;
  std::atomic<int> written = 0, failed = 0;  // `done` may run on the write queue
  for (int i = 0; i < kFrames; ++i) {
    harness.connection->write(bodyOf(100'000, i), [&](bool ok) { ok ? ++written : ++failed; });
  }
  EXPECT_EQ(written, 0);  // nothing goes before the turn ends

  EXPECT_TRUE(test::runUntil(
      harness.main, [&] { return written + failed > 0; }, 30));
  EXPECT_LT(written, kFrames);  // 4 MB do not fit in the socket's buffers at once

  std::vector<std::string> bodies;
  std::thread host([&] {
    FrameReader reader(harness.peer, NativeFrames::fromExtensionMax);
    for (int i = 0; i <= kFrames; ++i) {
      auto frame = reader.next();
      if (!frame) return;
      bodies.push_back(frame->body);
    }
  });
  harness.connection->write(bodyOf(60, kFrames), [&](bool ok) { ok ? ++written : ++failed; });
  EXPECT_TRUE(test::runUntil(
      harness.main, [&] { return written + failed == kFrames + 1; }, 30));
  host.join();
  EXPECT_EQ(written, kFrames + 1);
  ASSERT_EQ(bodies.size(), static_cast<std::size_t>(kFrames + 1));
  for (int i = 0; i < kFrames; ++i) EXPECT_EQ(bodies[static_cast<std::size_t>(i)], bodyOf(100'000, i));
  EXPECT_EQ(bodies.back(), bodyOf(60, kFrames));

  harness.connection->shutDown();
  EXPECT_TRUE(test::runUntil(
      harness.main, [&] { return harness.ended; }, 30));
  std::atomic<bool> late = true;
  harness.connection->write("{}", [&](bool ok) { late = ok; });
  EXPECT_TRUE(test::runUntil(
      harness.main, [&] { return !late; }, 30));
}

}  // namespace
}  // namespace vantle::bridge
