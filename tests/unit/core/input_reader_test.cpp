#include "core/input_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio/executor_work_guard.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>

#include "core/loop_input.h"

namespace vantle {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Records what the reader does; lines finish only when the test says so.
class FakeSink : public InputSink {
 public:
  void deliver(std::vector<std::string> batch, std::function<void()> finished) override {
    std::lock_guard lock(mutex_);
    for (auto& line : batch) {
      lines.push_back(std::move(line));
      finishers.push_back(finished);
    }
    changed_.notify_all();
  }
  void inputEnded() override { mark(inputEndedAt); }
  void allFinished() override { mark(endedAt, "finished"); }
  void drainTimedOut() override { mark(endedAt, "timed out"); }

  // Finishes line i from another thread, as the main thread would.
  void finish(std::size_t i) {
    std::function<void()> f;
    {
      std::lock_guard lock(mutex_);
      f = finishers.at(i);
    }
    f();
  }

  bool waitForLines(std::size_t n, std::chrono::milliseconds within = 2s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, within, [&] { return lines.size() >= n; });
  }
  bool waitForEnding(std::chrono::milliseconds within) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, within, [&] { return !ending.empty(); });
  }
  std::size_t count() {
    std::lock_guard lock(mutex_);
    return lines.size();
  }

  std::vector<std::string> lines;
  std::vector<std::function<void()>> finishers;
  Clock::time_point inputEndedAt{}, endedAt{};
  std::string ending;

 private:
  void mark(Clock::time_point& at, const char* what = nullptr) {
    std::lock_guard lock(mutex_);
    at = Clock::now();
    if (what) ending = what;
    changed_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
};

struct Pipe {
  Pipe() { EXPECT_EQ(pipe(fds), 0); }
  ~Pipe() {
    closeWrite();
    close(fds[0]);
  }
  void write(const std::string& s) { ASSERT_EQ(::write(fds[1], s.data(), s.size()), ssize_t(s.size())); }
  void closeWrite() {
    if (fds[1] >= 0) close(fds[1]);
    fds[1] = -1;
  }
  int fds[2];
};

double secondsSince(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// The two readers share one contract: readInput on a thread of its own, and LoopInput on a loop
// (run here on a thread of the test, where every line's finish is posted).
enum class Kind { thread, loop };

class InputReader : public ::testing::TestWithParam<Kind> {
 protected:
  ~InputReader() override {
    if (loopThread_.joinable()) {
      work_.reset();
      context_.stop();
      loopThread_.join();
    }
    loop_.reset();
  }

  void startReader(int fd, std::chrono::milliseconds drainWait) {
    if (GetParam() == Kind::thread) {
      readerThread_ = std::thread([this, fd, drainWait] { readInput(fd, sink, drainWait); });
      return;
    }
    loop_.emplace(context_, fd, sink, drainWait);
    loop_->start();
    loopThread_ = std::thread([this] { context_.run(); });
  }

  // Finishes line i as the main thread would.
  void finish(std::size_t i) {
    if (GetParam() == Kind::thread) {
      sink.finish(i);
    } else {
      asio::post(context_, [this, i] { sink.finish(i); });
    }
  }

  // Returns once the reader has ended (allFinished or drainTimedOut).
  void join() {
    if (GetParam() == Kind::thread) {
      readerThread_.join();
    } else {
      ASSERT_TRUE(sink.waitForEnding(10s));
    }
  }

  FakeSink sink;

 private:
  std::thread readerThread_;
  asio::io_context context_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_{context_.get_executor()};
  std::optional<LoopInput> loop_;
  std::thread loopThread_;
};

INSTANTIATE_TEST_SUITE_P(BothReaders, InputReader, ::testing::Values(Kind::thread, Kind::loop),
                         [](const auto& info) { return info.param == Kind::thread ? "Thread" : "Loop"; });

TEST_P(InputReader, EndsAtOnceWhenNothingIsInFlight) {
  Pipe in;
  in.write("a\nb\nlast-without-line-feed");
  in.closeWrite();
  const auto start = Clock::now();
  startReader(in.fds[0], 2s);
  ASSERT_TRUE(sink.waitForLines(2));
  finish(0);
  finish(1);
  join();
  EXPECT_EQ(sink.lines, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(sink.ending, "finished");
  EXPECT_LT(secondsSince(start), 1.5);  // well before the 2 s drain deadline
  EXPECT_LE(sink.inputEndedAt, sink.endedAt);
}

TEST_P(InputReader, WaitsForARequestThatFinishesWithinTheDeadline) {
  Pipe in;
  in.write("slow\n");
  in.closeWrite();
  startReader(in.fds[0], 2s);
  ASSERT_TRUE(sink.waitForLines(1));
  std::this_thread::sleep_for(300ms);
  const auto finishedAt = Clock::now();
  finish(0);
  join();
  EXPECT_EQ(sink.ending, "finished");
  EXPECT_GE(sink.endedAt, finishedAt);
}

TEST_P(InputReader, GivesUpOnALineThatNeverFinishes) {
  Pipe in;
  in.write("stream\n");
  in.closeWrite();
  startReader(in.fds[0], 300ms);
  join();
  EXPECT_EQ(sink.ending, "timed out");
  const double waited = std::chrono::duration<double>(sink.endedAt - sink.inputEndedAt).count();
  EXPECT_GE(waited, 0.29);
  EXPECT_LT(waited, 1.2);
}

TEST_P(InputReader, HoldsThe129thLineUntilAPermitComesBack) {
  Pipe in;
  std::string input;
  for (int i = 0; i < 130; ++i) input += "l" + std::to_string(i) + "\n";
  in.write(input);
  startReader(in.fds[0], 2s);
  ASSERT_TRUE(sink.waitForLines(128));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(sink.count(), 128u);
  finish(5);
  ASSERT_TRUE(sink.waitForLines(129));
  EXPECT_EQ(sink.lines[128], "l128");
  EXPECT_EQ(sink.count(), 129u);

  in.closeWrite();
  for (std::size_t i = 0; i < 129; ++i) {
    if (i != 5) finish(i);
  }
  ASSERT_TRUE(sink.waitForLines(130));
  finish(129);
  join();
  EXPECT_EQ(sink.ending, "finished");
}

TEST_P(InputReader, NoticesEndOfInputWhileEveryPermitIsHeld) {
  Pipe in;
  std::string input;
  for (int i = 0; i < 130; ++i) input += "l" + std::to_string(i) + "\n";
  in.write(input);
  startReader(in.fds[0], 300ms);
  ASSERT_TRUE(sink.waitForLines(128));
  const auto closedAt = Clock::now();
  in.closeWrite();
  // The held lines never finish: the reader must still end, within the drain deadline.
  join();
  EXPECT_EQ(sink.ending, "timed out");
  EXPECT_LT(std::chrono::duration<double>(sink.endedAt - closedAt).count(), 2.0);
}

TEST_P(InputReader, DeliversLinesLeftAfterHangupAsPermitsReturn) {
  Pipe in;
  std::string input;
  for (int i = 0; i < 129; ++i) input += "l" + std::to_string(i) + "\n";
  in.write(input);
  startReader(in.fds[0], 2s);
  ASSERT_TRUE(sink.waitForLines(128));
  in.closeWrite();
  std::this_thread::sleep_for(100ms);
  for (std::size_t i = 0; i < 128; ++i) finish(i);
  ASSERT_TRUE(sink.waitForLines(129));
  EXPECT_EQ(sink.lines[128], "l128");
  finish(128);
  join();
  EXPECT_EQ(sink.ending, "finished");
}

TEST_P(InputReader, ReadsASocketSharedWithANonBlockingOutputUntilItsPeerShutsDown) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  // One socket for input and output: the output queue leaves the shared description non-blocking.
  ASSERT_EQ(fcntl(pair[1], F_SETFL, fcntl(pair[1], F_GETFL) | O_NONBLOCK), 0);
  startReader(pair[1], 2s);
  ASSERT_EQ(write(pair[0], "s1\n", 3), 3);
  ASSERT_TRUE(sink.waitForLines(1));
  EXPECT_FALSE(sink.waitForEnding(200ms));  // an empty input is not its end
  ASSERT_EQ(write(pair[0], "s2\n", 3), 3);
  ASSERT_TRUE(sink.waitForLines(2));
  ASSERT_EQ(shutdown(pair[0], SHUT_WR), 0);
  finish(0);
  finish(1);
  join();
  EXPECT_EQ(sink.lines, (std::vector<std::string>{"s1", "s2"}));
  EXPECT_EQ(sink.ending, "finished");
  close(pair[0]);
  close(pair[1]);
}

TEST(LoopInput, WatchesPipesAndSocketsOnly) {
  Pipe pipe;
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  const int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const struct {
    const char* what;
    int fd;
    bool watched;
  } cases[] = {{"pipe", pipe.fds[0], true},
               {"socket", pair[0], true},
               {"regular file", fileno(file), false},
               {"/dev/null", devNull, false},
               {"closed", -1, false}};
  for (const auto& c : cases) EXPECT_EQ(LoopInput::canWatch(c.fd), c.watched) << c.what;
  close(devNull);
  std::fclose(file);
  close(pair[0]);
  close(pair[1]);
}

}  // namespace
}  // namespace vantle
