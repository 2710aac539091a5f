#include "bridge/bridge_connection.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "bridge/bridge_backlog.h"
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
  bool ended = false;        // main thread

  explicit Harness(std::shared_ptr<BridgeBacklog> backlog) {
    int pair[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    peer = pair[1];
    connection = BridgeConnection::make(
        pair[0], "c1", main.get_executor(), std::move(backlog), [this](BridgeConnection::Item item) {
          if (auto* frame = std::get_if<BridgeFrames::Parsed>(&item)) {
            numbers.push_back(Json::parse(rawJsonBytes(frame->raw))["n"].get<int>());
          } else {
            ended = true;
          }
        });
    connection->start(60);
  }
  ~Harness() {
    // The reader may wait for the main thread: run it until the connection's end arrives.
    connection->shutDown();
    ::close(peer);
    EXPECT_TRUE(test::runUntil(
        main, [this] { return ended; }, 30));
  }
};

// Many large frames while the main thread takes none: the reader stops at its byte share, far
// below the 32 frames it would otherwise hold, and every frame still arrives, in order, once
// the main thread catches up.
TEST(BridgeConnection, StopsReadingAtItsByteShareAndResumesWhenDrained) {
  auto backlog =
      std::make_shared<BridgeBacklog>(BridgePolicy::backlogPerConnection, BridgePolicy::backlogTotal);
  Harness harness(backlog);
  constexpr std::size_t kFrame = 2'000'000;
  constexpr int kFrames = 40;
  const std::string stream = streamOf(kFrame, kFrames);

  std::size_t written = writeUntilStalled(harness.peer, stream, 2000);
  // Held: the share, one frame being decoded, the read buffer and the socket's own buffers.
  EXPECT_LE(backlog->waiting(), BridgePolicy::backlogPerConnection);
  EXPECT_GT(backlog->waiting(), BridgePolicy::backlogPerConnection - kFrame);
  EXPECT_LT(written, BridgePolicy::backlogPerConnection + kFrame + 4'000'000);

  std::thread writer([&] { NativeFrames::writeAll(harness.peer, std::string_view(stream).substr(written)); });
  EXPECT_TRUE(test::runUntil(
      harness.main, [&] { return harness.numbers.size() == kFrames; }, 60));
  writer.join();
  for (int i = 0; i < static_cast<int>(harness.numbers.size()); ++i) EXPECT_EQ(harness.numbers[i], i);
  EXPECT_EQ(backlog->waiting(), 0u);
}

// Connections of one session share the total: with each allowed 3 frames but all of them 4,
// the readers together stop at 4 frames' worth.
TEST(BridgeConnection, ConnectionsShareTheSessionTotal) {
  constexpr std::size_t kFrame = 100'000;
  auto backlog = std::make_shared<BridgeBacklog>(3 * kFrame, 4 * kFrame);
  Harness first(backlog), second(backlog);
  const std::string stream = streamOf(kFrame, 10);
  std::thread other([&] { writeUntilStalled(second.peer, stream, 2000); });
  writeUntilStalled(first.peer, stream, 2000);
  other.join();
  EXPECT_EQ(backlog->waiting(), 4 * kFrame);
}

// Frames the socket takes at once are written at once; once it is full the rest wait on the
// write queue. Either way they arrive whole and in order, and each write reports success.
TEST(BridgeConnection, WritesInOrderWhetherTheSocketTakesThemOrNot) {
  auto backlog =
      std::make_shared<BridgeBacklog>(BridgePolicy::backlogPerConnection, BridgePolicy::backlogTotal);
  Harness harness(backlog);
  constexpr int kFrames = 40;
  std::atomic<int> written = 0, failed = 0;  // `done` may run on the write queue
  for (int i = 0; i < kFrames; ++i) {
    harness.connection->write(bodyOf(100'000, i), [&](bool ok) { ok ? ++written : ++failed; });
  }
  EXPECT_LT(written, kFrames);  // 4 MB do not fit in the socket's buffers at once

  FrameReader reader(harness.peer, NativeFrames::fromExtensionMax);
  for (int i = 0; i < kFrames; ++i) {
    auto frame = reader.next();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->body, bodyOf(100'000, i));
  }
  EXPECT_TRUE(test::runUntil(
      harness.main, [&] { return written + failed == kFrames; }, 30));
  EXPECT_EQ(written, kFrames);

  harness.connection->shutDown();
  EXPECT_TRUE(test::runUntil(
      harness.main, [&] { return harness.ended; }, 30));
  std::atomic<bool> late = true;
  harness.connection->write("{}", [&](bool ok) { late = ok; });
  EXPECT_TRUE(test::runUntil(
      harness.main, [&] { return !late; }, 30));
}

TEST(BridgeBacklog, ALoneItemAlwaysPassesAndGivingWakesAWaiter) {
  BridgeBacklog backlog(10, 15);
  BridgeBacklog::Share a, b;
  backlog.take(a, 40);  // over both bounds, but nothing else waits
  std::atomic<bool> taken = false;
  std::thread waiter([&] {
    backlog.take(b, 5);
    taken = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(taken);
  backlog.give(a, 40);
  waiter.join();
  EXPECT_TRUE(taken);
  EXPECT_EQ(backlog.waiting(), 5u);
}

}  // namespace
}  // namespace vantle::bridge
