#include "input/watch_recording.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/helper_failure.h"

namespace vantle {
namespace {

// 2026-01-02T03:04:05.678Z
const TimePoint kMoment = TimePoint{std::chrono::milliseconds(1767323045678)};

struct Fixture {
  WatchRecording recording{[] { return kMoment; }};
  std::vector<Json> emitted;
  std::vector<Json> answers;

  void begin(const std::string& id) {
    recording.begin(id, [this](Json e) { emitted.push_back(std::move(e)); });
    recording.setComplete([this](Json a) { answers.push_back(std::move(a)); });
  }
};

TEST(WatchRecording, StampsCountsAndAnswersOnce) {
  Fixture f;
  f.begin("s1");
  f.recording.record({{"kind", "typed"}, {"count", 3}});
  f.recording.record({{"kind", "window"}, {"title", "Notes"}});
  ASSERT_EQ(f.emitted.size(), 2u);
  EXPECT_EQ(f.emitted[0], (Json{{"kind", "typed"}, {"count", 3}, {"at", "2026-01-02T03:04:05.678Z"}}));

  f.recording.end("done");
  f.recording.end("stopped");
  EXPECT_EQ(f.answers, (std::vector<Json>{{{"ended", "done"}, {"events", 2}}}));
  // Nothing follows the answer; the count stays until the next demonstration begins.
  f.recording.record({{"kind", "typed"}, {"count", 1}});
  EXPECT_EQ(f.emitted.size(), 2u);
  EXPECT_EQ(f.recording.events(), 2);
  EXPECT_FALSE(f.recording.id());
}

TEST(WatchRecording, OneAtATime) {
  Fixture f;
  f.begin("s1");
  for (const char* id : {"s1", "s2"}) {
    EXPECT_THROW(
        try { f.recording.begin(id, [](Json) {}); } catch (const HelperFailure& e) {
          EXPECT_EQ(e, HelperFailure("busy", "A demonstration is already being recorded."));
          throw;
        },
        HelperFailure);
  }
  EXPECT_TRUE(f.recording.runs("s1"));
  f.recording.end("time");
  EXPECT_EQ(f.answers, (std::vector<Json>{{{"ended", "time"}, {"events", 0}}}));

  f.begin("s2");  // the next may begin at once, counting from zero
  f.recording.record({{"kind", "typed"}, {"count", 1}});
  f.recording.end("stopped");
  EXPECT_EQ(f.answers.back(), (Json{{"ended", "stopped"}, {"events", 1}}));
}

TEST(WatchRecording, AnEmitThatEndsTheDemonstrationIsSafe) {
  WatchRecording recording{[] { return kMoment; }};
  std::vector<Json> answers;
  recording.begin("s", [&](Json) { recording.end("stopped"); });
  recording.setComplete([&](Json a) { answers.push_back(std::move(a)); });
  recording.record({{"kind", "typed"}, {"count", 1}});
  EXPECT_EQ(answers, (std::vector<Json>{{{"ended", "stopped"}, {"events", 1}}}));
}

}  // namespace
}  // namespace vantle
