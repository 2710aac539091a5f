#include "platform/cpu_share.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <thread>

namespace vantle::platform {
namespace {

// A thread confined to one CPU counts one; the process's other threads keep their own set.
TEST(CpuShare, CountsTheCallingThreadsAffinity) {
  cpu_set_t all;
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(usableCpus(), static_cast<std::size_t>(CPU_COUNT(&all)));
  int first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  std::size_t confined = 0;
  std::thread([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    confined = usableCpus();
  }).join();
  EXPECT_EQ(confined, 1u);
  EXPECT_EQ(usableCpus(), static_cast<std::size_t>(CPU_COUNT(&all)));
}

}  // namespace
}  // namespace vantle::platform
