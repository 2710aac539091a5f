/*
 * Drives an output queue over real pipes and a socket pair and reads the other end to see when
 * bytes leave and when the callbacks behind them run. Pushes are mostly made inside handlers of an
 * io_context, because the queue gathers what one turn pushes and flushes it from the loop. The
 * context must therefore run before the results are checked, except where a test shows a write
 * that does not wait for the loop. Each queue borrows its descriptor, so the descriptor's owner is
 * declared before it and outlives it.
 */
#include "core/output_queue.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "base/unique_fd.h"
#include "core/input_reader.h"

namespace vantle {
namespace {

using namespace std::chrono_literals;

// Everything the read end holds now, without waiting.
std::string readAvailable(int fd) {
  std::string out;
  char buffer[65536];
  for (;;) {
    const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n <= 0) return out;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

// The same for a pipe, on which recv does not work. The descriptor must already be non-blocking,
// as Pipe makes it, or the read after the last byte would wait for ever.
std::string readAvailableFromPipe(int fd) {
  std::string out;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return out;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

struct Pipe {
  UniqueFd read, write;
  Pipe() {
    int fds[2];
    EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    read = UniqueFd(fds[0]);
    write = UniqueFd(fds[1]);
    // Only the read end is changed here; the write end is left blocking for the queue to switch.
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
  }
};

TEST(OutputQueue, LinesOfOneTurnGoOutInOneWriteInOrderAndThenTheirCallsRun) {
  // A packet socket keeps each write apart, so the reader sees how the bytes were written.
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
  UniqueFd app(pair[1]);
  UniqueFd helperEnd(pair[0]);
  asio::io_context context;
  OutputQueue queue(context, helperEnd.get());

  std::string seenByCall;
  for (const char* line : {"a\n", "b\n", "c\n"}) {
    // All the handlers are posted before the loop runs, so a flush posted by the first push lands
    // behind the other pushes and finds the three lines together.
    asio::post(context, [&queue, line] { queue.push(line); });
  }
  asio::post(context, [&] { queue.afterWritten([&] { seenByCall = readAvailable(app.get()); }); });
  context.run();
  EXPECT_EQ(seenByCall, "a\nb\nc\n");  // one packet: one write, whole and in order

  // A later turn is a write of its own.
  context.restart();
  asio::post(context, [&queue] { queue.push("d\n"); });
  context.run();
  char packet[16];
  EXPECT_EQ(recv(app.get(), packet, sizeof packet, MSG_DONTWAIT), 2);
  EXPECT_EQ(recv(app.get(), packet, sizeof packet, MSG_DONTWAIT), -1);
}

TEST(OutputQueue, WritesBeforeTheTurnEndsOnceTheBoundIsReached) {
  Pipe pipe;  // its 64 KiB take the lines whole
  asio::io_context context;
  OutputQueue queue(context, pipe.write.get());
  // With the 6 bytes of "small\n" the second push brings the total to exactly kWriteAtOnce, the
  // least that must be written at once.
  const std::string big(OutputQueue::kWriteAtOnce - 6, 'x');
  std::size_t during = 0;
  asio::post(context, [&] {
    queue.push("small\n");
    // Both reads happen inside the handler, where the loop has no chance to run a flush, so
    // whatever they find was written by push itself.
    during = readAvailableFromPipe(pipe.read.get()).size();
    queue.push(big);
    during += readAvailableFromPipe(pipe.read.get()).size();
  });
  context.run();
  EXPECT_EQ(during, 6 + big.size());
}

TEST(OutputQueue, AppThatDoesNotReadHoldsTheBytesAndTheCallsButNotTheLoop) {
  Pipe pipe;
  asio::io_context context;
  OutputQueue queue(context, pipe.write.get());
  std::string expected;  // more than the pipe's 64 KiB
  // Four lines of 30001 bytes make 120004, so a good part must stay in the queue. A different
  // letter for each line makes lost or reordered bytes visible in the final comparison.
  for (char c : std::string("pqrs")) expected += std::string(30000, c) + "\n";
  bool called = false;
  asio::post(context, [&] {
    queue.push(expected);
    queue.afterWritten([&] { called = true; });
  });
  context.poll();  // returns: the main thread does not wait for the app
  EXPECT_FALSE(called);

  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // Reading makes room and the loop then gets a short time to write more; the deadline keeps a
  // queue that never resumes from hanging the test.
  while (!called && std::chrono::steady_clock::now() < deadline) {
    got += readAvailableFromPipe(pipe.read.get());
    context.run_for(10ms);
  }
  // The callback may have run in the last run_for, after the read before it, so the final bytes
  // can still be in the pipe.
  got += readAvailableFromPipe(pipe.read.get());
  EXPECT_TRUE(called);
  EXPECT_EQ(got, expected);
}

TEST(OutputQueue, ClosedAppEndDropsTheLinesAndStillRunsTheCalls) {
  // Writing to a pipe without a reader raises SIGPIPE, which by default would end the test process
  // before write could report an error.
  signal(SIGPIPE, SIG_IGN);
  Pipe pipe;
  pipe.read.reset();
  asio::io_context context;
  OutputQueue queue(context, pipe.write.get());
  int calls = 0;
  asio::post(context, [&] {
    queue.push("lost\n");
    queue.afterWritten([&] { ++calls; });
  });
  context.run();
  // The second round starts after the write has already failed: callbacks must go on running then
  // too, or whatever waits for them would be stuck.
  asio::post(context, [&] {
    queue.push("lost too\n");
    queue.afterWritten([&] { ++calls; });
  });
  context.restart();
  context.run();
  EXPECT_EQ(calls, 2);
}

TEST(OutputQueue, ExitDrainWritesWhatTheTurnQueuedAndRestoresBlockingMode) {
  Pipe pipe;
  // Read before the queue exists, because its constructor switches the descriptor to non-blocking.
  // The flags belong to the open file and outlast the queue, which is why the drain has to put
  // them back.
  const int before = fcntl(pipe.write.get(), F_GETFL);
  asio::io_context context;
  OutputQueue queue(context, pipe.write.get());
  EXPECT_NE(fcntl(pipe.write.get(), F_GETFL) & O_NONBLOCK, 0);
  queue.push("last answer\n");  // its flush is still queued in the loop, which never runs again
  queue.drainForExit(50ms);
  EXPECT_EQ(readAvailableFromPipe(pipe.read.get()), "last answer\n");
  EXPECT_EQ(fcntl(pipe.write.get(), F_GETFL), before);
}

TEST(OutputQueue, PermitReturnsOfOneWriteGoBackTogether) {
  Pipe pipe;
  asio::io_context context;
  OutputQueue queue(context, pipe.write.get());
  auto permits = std::make_shared<runtime::Permits>(0);
  int other = 0;
  asio::post(context, [&] {
    for (int i = 0; i < 3; ++i) {
      queue.push("line\n");
      queue.afterWritten(PermitReturn{permits});
    }
    queue.afterWritten([&] { ++other; });
  });
  context.run();
  EXPECT_EQ(other, 1);
  // The count starts at zero, so exactly three acquisitions must succeed: a lost return fails one
  // of these and a doubled one lets the fourth through. The ordinary callback queued behind them
  // must run as well.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(permits->tryAcquire());
  EXPECT_FALSE(permits->tryAcquire());
}

}  // namespace
}  // namespace vantle
