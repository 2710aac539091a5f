#include "runtime/main_loop.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <time.h>

#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace vantle {
namespace {

using namespace std::chrono_literals;

// CPU time a thread has used so far.
std::chrono::nanoseconds threadCpu(std::thread& thread) {
  clockid_t clock;
  timespec now{};
  if (pthread_getcpuclockid(thread.native_handle(), &clock) != 0 || clock_gettime(clock, &now) != 0)
    return {};
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Work posted from another thread runs in order, one piece at a time as each answer comes back;
// once nothing comes the loop sleeps instead of looking on; and it returns when stopped.
TEST(MainLoop, ServesWhatComesAndSleepsWhenNothingDoes) {
  asio::io_context context(1);
  auto guard = asio::make_work_guard(context);
  std::thread loop([&] { runtime::runMainLoop(context, 20us); });

  int served = 0;  // loop thread only
  for (int i = 0; i < 200; ++i) {
    std::promise<int> answer;
    asio::post(context, [&] { answer.set_value(++served); });
    ASSERT_EQ(answer.get_future().get(), i + 1);
    if (i % 50 == 0) std::this_thread::sleep_for(1ms);  // some arrive after the loop slept
  }

  const auto before = threadCpu(loop);
  std::this_thread::sleep_for(300ms);
  EXPECT_LT(threadCpu(loop) - before, 30ms) << "the loop looked for work with nothing coming";

  asio::post(context, [&] { context.stop(); });
  loop.join();
  EXPECT_EQ(served, 200);
}

}  // namespace
}  // namespace vantle
