#include "host_core/frame_queue.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace vantle {
namespace {

std::string drain(int fd) {
  std::string out;
  char buffer[1000];  // smaller than a page, so reads end mid-frame too
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return out;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

// Into a one-page pipe, every write is short: the queue must resume inside a length (the second
// frame's straddles the page end), inside a body, and after an empty body, and put exactly the
// encoded frames on the wire in order, whatever the reads in between.
TEST(FrameQueue, ResumesShortWritesInsideLengthsAndBodies) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_NONBLOCK), 0);
  ASSERT_EQ(::fcntl(fds[1], F_SETPIPE_SZ, 4096), 4096);
  const std::vector<std::string> bodies = {std::string(4090, 'a'), "", std::string(10'000, 'b'), "{}",
                                           std::string(300, 'c')};
  FrameQueue queue(FrameQueue::Target::pipe);
  std::string expected;
  for (const auto& body : bodies) {
    queue.push(body);
    expected += NativeFrames::encode(body);
  }
  EXPECT_EQ(queue.bytes(), expected.size());
  EXPECT_EQ(queue.pushedTotal(), expected.size());

  FrameDecoder reuse(NativeFrames::fromExtensionMax);
  std::string wire;
  int blocked = 0;
  for (int turn = 0; turn < 100 && !queue.empty(); ++turn) {
    const auto written = queue.writeTo(fds[1], reuse);
    ASSERT_NE(written, FrameQueue::Written::failed);
    if (written == FrameQueue::Written::blocked) ++blocked;
    EXPECT_EQ(queue.writtenTotal() + queue.bytes(), expected.size());
    wire += drain(fds[0]);
  }
  EXPECT_TRUE(queue.empty());
  EXPECT_GE(blocked, 3);
  EXPECT_EQ(wire, expected);
  EXPECT_EQ(queue.writeTo(fds[1], reuse), FrameQueue::Written::all);  // nothing left: no call
  ::close(fds[0]);
  ::close(fds[1]);
}

// More frames than one gathered write holds all go, in order, in one call of writeTo.
TEST(FrameQueue, ManySmallFramesGoInOneCall) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  FrameQueue queue(FrameQueue::Target::socket);
  std::string expected;
  for (int i = 0; i < 1000; ++i) {
    const std::string body = R"({"n":)" + std::to_string(i) + "}";
    queue.push(body);
    expected += NativeFrames::encode(body);
  }
  FrameDecoder reuse(NativeFrames::fromExtensionMax);
  EXPECT_EQ(queue.writeTo(fds[0], reuse), FrameQueue::Written::all);
  ::shutdown(fds[0], SHUT_WR);
  EXPECT_EQ(drain(fds[1]), expected);
  ::close(fds[0]);
  ::close(fds[1]);
}

// A peer that went away fails the write. A socket never raises SIGPIPE doing so, even where the
// process has not set it aside; a pipe relies on the process ignoring it.
TEST(FrameQueue, APeerThatWentAwayFailsTheWrite) {
  FrameDecoder reuse(NativeFrames::fromExtensionMax);
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  ::close(pair[1]);
  const auto previous = ::signal(SIGPIPE, SIG_DFL);
  FrameQueue toSocket(FrameQueue::Target::socket);
  toSocket.push("{}");
  EXPECT_EQ(toSocket.writeTo(pair[0], reuse), FrameQueue::Written::failed);
  ::signal(SIGPIPE, SIG_IGN);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  FrameQueue toPipe(FrameQueue::Target::pipe);
  toPipe.push("{}");
  EXPECT_EQ(toPipe.writeTo(fds[1], reuse), FrameQueue::Written::failed);
  EXPECT_EQ(toPipe.bytes(), 6u);  // nothing went
  ::signal(SIGPIPE, previous);
  ::close(fds[1]);
  ::close(pair[0]);
}

}  // namespace
}  // namespace vantle
