/*
 * Drives a log limiter with a hand-moved clock and a vector as its output, so the one-second limit
 * is tested without waiting.
 */
#include "host_core/drop_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantle {
namespace {

using namespace std::chrono_literals;

TEST(DropLog, LogsTheFirstDropOfAKindThenACountAtMostOnceASecond) {
  std::vector<std::string> lines;
  std::chrono::steady_clock::time_point now{};
  DropLog drops([&](const std::string& line) { lines.push_back(line); }, [&] { return now; });
  for (int i = 0; i < 100'000; ++i) drops.note("kind", "dropped a frame");
  drops.note("other", "dropped another frame");
  EXPECT_EQ(lines, (std::vector<std::string>{"dropped a frame", "dropped another frame"}));
  now += 999ms;
  drops.note("kind", "dropped a frame");
  // At 999 ms the drop is counted but not logged.
  EXPECT_EQ(lines.size(), 2u);
  now += 1ms;
  drops.note("kind", "dropped a frame");
  ASSERT_EQ(lines.size(), 3u);
  // 99,999 unlogged drops from the loop, one at 999 ms and this one make 100,001.
  EXPECT_EQ(lines[2], "dropped a frame (100001 like it since the last report)");
  drops.note("kind", "dropped a frame");
  drops.flush();
  ASSERT_EQ(lines.size(), 4u);
  // flush reports the waiting count without waiting for the second to pass.
  EXPECT_EQ(lines[3], "dropped a frame (1 like it since the last report)");
  drops.flush();
  EXPECT_EQ(lines.size(), 4u);  // nothing left to report
}

}  // namespace
}  // namespace vantle
