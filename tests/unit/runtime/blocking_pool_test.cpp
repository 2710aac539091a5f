#include <gtest/gtest.h>

#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "base/thread_start.h"
#include "runtime/blocking_pool.h"

namespace vantle {
namespace {

using namespace std::chrono_literals;

// A latch the blocked jobs wait on, so a test decides when they end.
struct Gate {
  std::mutex mutex;
  std::condition_variable opened;
  bool open = false;
  void wait() {
    std::unique_lock lock(mutex);
    opened.wait(lock, [this] { return open; });
  }
  void release() {
    std::lock_guard lock(mutex);
    open = true;
    opened.notify_all();
  }
};

// Jobs that block for as long as a hung peer would do not hold up a job queued after them: it
// gets a thread of its own and ends while they still wait.
TEST(BlockingPool, AJobQueuedBehindBlockedJobsRunsAtOnce) {
  Gate gate;
  std::atomic<int> started{0};
  runtime::BlockingPool pool(64, 10s);
  for (int i = 0; i < 32; ++i) asio::post(pool.get_executor(), [&] {
      ++started;
      gate.wait();
    });
  std::promise<void> ran;
  asio::post(pool.get_executor(), [&] { ran.set_value(); });

  EXPECT_EQ(ran.get_future().wait_for(5s), std::future_status::ready);
  EXPECT_EQ(pool.peakThreads(), 33u);
  gate.release();
}

// Past its ceiling the pool queues: the extra jobs run on the threads it has as they come free.
TEST(BlockingPool, StopsGrowingAtItsCeilingAndStillRunsEveryJob) {
  Gate gate;
  std::atomic<int> done{0};
  runtime::BlockingPool pool(4, 10s);
  for (int i = 0; i < 12; ++i) asio::post(pool.get_executor(), [&] {
      gate.wait();
      ++done;
    });
  gate.release();
  std::promise<void> last;
  asio::post(pool.get_executor(), [&] { last.set_value(); });
  ASSERT_EQ(last.get_future().wait_for(5s), std::future_status::ready);

  EXPECT_EQ(pool.peakThreads(), 4u);
  // Jobs are taken in order, so the twelve were taken before the last one and end soon after.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (done.load() < 12 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_EQ(done.load(), 12);
}

// Idle threads end after their idle time, and the pool starts threads again for later work.
TEST(BlockingPool, IdleThreadsEndAndComeBackOnDemand) {
  std::promise<void> first, second;
  runtime::BlockingPool pool(8, 20ms);
  asio::post(pool.get_executor(), [&] { first.set_value(); });
  first.get_future().wait();
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (pool.threads() != 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(pool.threads(), 0u);

  asio::post(pool.get_executor(), [&] { second.set_value(); });
  EXPECT_EQ(second.get_future().wait_for(5s), std::future_status::ready);
}

// Work that cannot get a new thread waits for a running one instead of failing: nothing is thrown
// into the poster, and the job runs once the busy thread comes free.
TEST(BlockingPool, ARefusedThreadLeavesTheJobQueuedForARunningOne) {
  Gate gate;
  std::promise<void> busy, ran;
  runtime::BlockingPool pool(8, 10s);
  asio::post(pool.get_executor(), [&] {
    busy.set_value();
    gate.wait();
  });
  busy.get_future().wait();
  {
    ThreadStartsRefused refused;
    EXPECT_NO_THROW(asio::post(pool.get_executor(), [&] { ran.set_value(); }));
    EXPECT_NO_THROW(asio::post(asio::make_strand(pool.get_executor()), [] {}));
  }
  EXPECT_EQ(pool.threads(), 1u);
  gate.release();
  EXPECT_EQ(ran.get_future().wait_for(5s), std::future_status::ready);
}

// With no thread at all, a hold is what fails, before any work is queued; once threads are to be
// had again, the next hold starts one.
TEST(BlockingPool, AHoldOnAPoolThatCannotStartAThreadThrows) {
  runtime::BlockingPool pool(8, 10s);
  {
    ThreadStartsRefused refused;
    EXPECT_THROW(pool.hold(), std::system_error);
  }
  EXPECT_EQ(pool.threads(), 0u);
  auto hold = pool.hold();
  EXPECT_EQ(pool.threads(), 1u);
  std::promise<void> ran;
  asio::post(pool.get_executor(), [&] { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(5s), std::future_status::ready);
}

// A hold keeps the pool's last thread past its idle time, so work posted under it runs even when
// no new thread can start.
TEST(BlockingPool, AHeldPoolKeepsItsLastThreadForWorkPostedLater) {
  runtime::BlockingPool pool(8, 1ms);
  auto hold = pool.hold();
  std::promise<void> first, second;
  asio::post(pool.get_executor(), [&] { first.set_value(); });
  first.get_future().wait();
  std::this_thread::sleep_for(20ms);  // idle well past its time; a slow machine only idles longer
  ThreadStartsRefused refused;
  asio::post(pool.get_executor(), [&] { second.set_value(); });
  EXPECT_EQ(second.get_future().wait_for(5s), std::future_status::ready);
}

// A strand over the pool keeps its jobs one at a time and in order, as the stores' lanes need.
TEST(BlockingPool, AStrandOverThePoolRunsItsJobsInOrderOneAtATime) {
  std::vector<int> order;
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  std::promise<void> done;
  runtime::BlockingPool pool(16, 10s);
  auto strand = asio::make_strand(pool.get_executor());
  for (int i = 0; i < 100; ++i) asio::post(strand, [&, i] {
      if (++inside > 1) overlapped = true;
      order.push_back(i);
      --inside;
      if (i == 99) done.set_value();
    });
  ASSERT_EQ(done.get_future().wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(overlapped);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
}

}  // namespace
}  // namespace vantle
