#include "core/input_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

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

TEST(InputReader, EndsAtOnceWhenNothingIsInFlight) {
  Pipe in;
  FakeSink sink;
  in.write("a\nb\nlast-without-line-feed");
  in.closeWrite();
  const auto start = Clock::now();
  std::thread reader([&] { readInput(in.fds[0], sink, 2s); });
  ASSERT_TRUE(sink.waitForLines(2));
  sink.finish(0);
  sink.finish(1);
  reader.join();
  EXPECT_EQ(sink.lines, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(sink.ending, "finished");
  EXPECT_LT(secondsSince(start), 1.5);  // well before the 2 s drain deadline
  EXPECT_LE(sink.inputEndedAt, sink.endedAt);
}

TEST(InputReader, WaitsForARequestThatFinishesWithinTheDeadline) {
  Pipe in;
  FakeSink sink;
  in.write("slow\n");
  in.closeWrite();
  std::thread reader([&] { readInput(in.fds[0], sink, 2s); });
  ASSERT_TRUE(sink.waitForLines(1));
  std::this_thread::sleep_for(300ms);
  const auto finishedAt = Clock::now();
  sink.finish(0);
  reader.join();
  EXPECT_EQ(sink.ending, "finished");
  EXPECT_GE(sink.endedAt, finishedAt);
}

TEST(InputReader, GivesUpOnALineThatNeverFinishes) {
  Pipe in;
  FakeSink sink;
  in.write("stream\n");
  in.closeWrite();
  std::thread reader([&] { readInput(in.fds[0], sink, 300ms); });
  reader.join();
  EXPECT_EQ(sink.ending, "timed out");
  const double waited = std::chrono::duration<double>(sink.endedAt - sink.inputEndedAt).count();
  EXPECT_GE(waited, 0.29);
  EXPECT_LT(waited, 1.2);
}

TEST(InputReader, HoldsThe129thLineUntilAPermitComesBack) {
  Pipe in;
  FakeSink sink;
  std::string input;
  for (int i = 0; i < 130; ++i) input += "l" + std::to_string(i) + "\n";
  in.write(input);
  std::thread reader([&] { readInput(in.fds[0], sink, 2s); });
  ASSERT_TRUE(sink.waitForLines(128));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(sink.count(), 128u);
  sink.finish(5);
  ASSERT_TRUE(sink.waitForLines(129));
  EXPECT_EQ(sink.lines[128], "l128");
  EXPECT_EQ(sink.count(), 129u);

  in.closeWrite();
  for (std::size_t i = 0; i < 129; ++i) {
    if (i != 5) sink.finish(i);
  }
  ASSERT_TRUE(sink.waitForLines(130));
  sink.finish(129);
  reader.join();
  EXPECT_EQ(sink.ending, "finished");
}

TEST(InputReader, NoticesEndOfInputWhileEveryPermitIsHeld) {
  Pipe in;
  FakeSink sink;
  std::string input;
  for (int i = 0; i < 130; ++i) input += "l" + std::to_string(i) + "\n";
  in.write(input);
  std::thread reader([&] { readInput(in.fds[0], sink, 300ms); });
  ASSERT_TRUE(sink.waitForLines(128));
  const auto closedAt = Clock::now();
  in.closeWrite();
  // The held lines never finish: the reader must still end, within the drain deadline.
  reader.join();
  EXPECT_EQ(sink.ending, "timed out");
  EXPECT_LT(std::chrono::duration<double>(sink.endedAt - closedAt).count(), 2.0);
}

TEST(InputReader, DeliversLinesLeftAfterHangupAsPermitsReturn) {
  Pipe in;
  FakeSink sink;
  std::string input;
  for (int i = 0; i < 129; ++i) input += "l" + std::to_string(i) + "\n";
  in.write(input);
  std::thread reader([&] { readInput(in.fds[0], sink, 2s); });
  ASSERT_TRUE(sink.waitForLines(128));
  in.closeWrite();
  std::this_thread::sleep_for(100ms);
  for (std::size_t i = 0; i < 128; ++i) sink.finish(i);
  ASSERT_TRUE(sink.waitForLines(129));
  EXPECT_EQ(sink.lines[128], "l128");
  sink.finish(128);
  reader.join();
  EXPECT_EQ(sink.ending, "finished");
}

}  // namespace
}  // namespace vantle
