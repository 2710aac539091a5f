#include "runtime/permits.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace vantle::runtime {
namespace {

using namespace std::chrono_literals;

TEST(Permits, SleepingWaiterIsWokenEveryRoundAndSeveralReturnedAtOnceStayFree) {
  Permits permits(0);
  // Releases land before, while and after the waiter goes to sleep; none may be missed.
  for (int round = 0; round < 200; ++round) {
    std::thread waiter([&] { EXPECT_EQ(permits.acquire(-1, 5s), Permits::Wait::acquired); });
    if (round % 2) std::this_thread::sleep_for(std::chrono::microseconds(round * 5));
    permits.release();
    waiter.join();
  }
  std::thread waiter([&] { EXPECT_EQ(permits.acquire(-1, 5s), Permits::Wait::acquired); });
  std::this_thread::sleep_for(20ms);
  permits.release(3);
  waiter.join();
  EXPECT_TRUE(permits.tryAcquire());
  EXPECT_TRUE(permits.tryAcquire());
  EXPECT_FALSE(permits.tryAcquire());
}

}  // namespace
}  // namespace vantle::runtime
