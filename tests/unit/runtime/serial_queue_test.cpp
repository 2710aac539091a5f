/*
 * Checks a queue that runs posted work in order on a named thread of its own, started on first use
 * and ended after release. The tests count threads by the names the kernel reports under /proc, so
 * they see whether a thread exists without asking the queue. As a released thread takes a moment
 * to go, they poll for its end.
 */
#include "runtime/serial_queue.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <asio/post.hpp>
#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/thread_start.h"

namespace vantle {
namespace {

using namespace std::chrono_literals;

// How many threads of this process carry `name`.
int threadsNamed(const std::string& name) {
  int count = 0;
  DIR* dir = opendir("/proc/self/task");
  // No expected count is -1, so an unreadable folder fails a test instead of passing as zero
  // threads.
  if (!dir) return -1;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
    std::string line;
    // A thread may end between the listing and this read; the read then fails and the thread is
    // not counted.
    if (std::getline(comm, line) && line == name) ++count;
  }
  closedir(dir);
  return count;
}

// Waits up to 10 s for `threadsNamed(name)` to become `count`.
bool awaitThreadsNamed(const std::string& name, int count) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (threadsNamed(name) != count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(SerialQueue, StartsItsThreadOnFirstUseAndEndsItAfterRelease) {
  // Of these 19 characters the last 15 remain, ".queue.lazy.one", which drops "test".
  auto queue = runtime::SerialQueue::make("test.queue.lazy.one");  // the kernel keeps the last 15
  const std::string name = ".queue.lazy.one";
  EXPECT_EQ(threadsNamed(name), 0) << "a queue nobody used runs a thread";

  std::vector<int> order;
  std::promise<std::string> ranOn;
  for (int i = 0; i < 3; ++i) asio::post(queue->executor(), [&order, i] { order.push_back(i); });
  // Posted last on a serial queue, so once its promise is set the three pushes are done and
  // `order` can be read without a lock.
  asio::post(queue->executor(), [&ranOn] {
    char thread[16] = {};
    pthread_getname_np(pthread_self(), thread, sizeof thread);
    ranOn.set_value(thread);
  });
  auto ran = ranOn.get_future();
  ASSERT_EQ(ran.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(ran.get(), name);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(threadsNamed(name), 1);

  queue->release();
  EXPECT_TRUE(awaitThreadsNamed(name, 0)) << "the thread outlived its released queue";
}

// A queue whose thread the system refuses fails the caller that wanted it, and starts on a later
// use once threads are to be had again.
TEST(SerialQueue, ARefusedThreadFailsTheUseAndALaterUseStartsIt) {
  auto queue = runtime::SerialQueue::make("queue.refused");
  {
    ThreadStartsRefused refused;
    EXPECT_THROW(queue->executor(), std::system_error);
    EXPECT_FALSE(queue->started());
  }
  std::promise<void> ran;
  asio::post(queue->executor(), [&ran] { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(queue->started());
  queue->release();
  EXPECT_TRUE(awaitThreadsNamed("queue.refused", 0));
}

TEST(SerialQueue, AReleasedQueueThatWasNeverUsedLeavesNothingBehind) {
  // Watches without owning, so it expires only if nothing else still holds the queue after the
  // block, even with `release` called twice.
  std::weak_ptr<runtime::SerialQueue> gone;
  {
    auto queue = runtime::SerialQueue::make("queue.lazy.two");
    gone = queue;
    queue->release();
    queue->release();
  }
  EXPECT_TRUE(gone.expired());
  EXPECT_EQ(threadsNamed("queue.lazy.two"), 0);
}

}  // namespace
}  // namespace vantle
