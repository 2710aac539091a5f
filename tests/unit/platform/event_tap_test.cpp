#include "platform/event_tap.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "manual_desktop.h"

namespace vantle::platform {
namespace {

constexpr uint64_t kKeysAndLeftClicks = (1ull << 10) | (1ull << 1);

class EventTapTest : public TempDesktopTest {
 protected:
  void SetUp() override { write("grants.json", {{"inputMonitoring", 0}}); }

  std::unique_ptr<EventTap> make(uint64_t mask = kKeysAndLeftClicks) {
    return EventTap::create(*desktop_, mask, [this](const TappedEvent& e) {
      std::lock_guard lock(mutex_);
      seen_.push_back(e);
    });
  }

  // Adds the person's events and waits until the tap has handled them.
  void tap(std::vector<Json> events) {
    for (Json& e : events) {
      e["seq"] = ++seq_;
      all_.push_back(std::move(e));
    }
    Deliveries deliveries;
    auto subscription = desktop_->subscribe(deliveries.handler());
    write("tap.json", {{"events", all_}});
    ASSERT_TRUE(deliveries.waitFor("tap.json"));
  }

  std::vector<uint32_t> types() {
    std::lock_guard lock(mutex_);
    std::vector<uint32_t> out;
    for (const auto& e : seen_) out.push_back(e.type);
    return out;
  }

  std::mutex mutex_;
  std::vector<TappedEvent> seen_;
  Json all_ = Json::array();
  int64_t seq_ = 0;
};

TEST_F(EventTapTest, SeesAddedEventsOfItsTypesWhileEnabled) {
  tap({{{"type", "keyDown"}}});  // before the tap: never seen
  auto t = make();
  ASSERT_TRUE(t);
  tap({{{"type", "keyDown"}}});  // not yet enabled: lost
  t->enable(true);
  tap({{{"type", "keyDown"}, {"keyCode", 4}, {"flags", 0x20000}, {"text", "H\xF0\x9F\x98\x80"}},
       {{"type", "rightMouseDown"}, {"x", 1}, {"y", 2}},  // not in the mask
       {{"type", "leftMouseDown"}, {"x", 10.5}, {"y", -3}},
       {{"type", "scrollWheel"}}});
  ASSERT_EQ(types(), (std::vector<uint32_t>{10, 1}));
  EXPECT_EQ(seen_[0].keyCode, 4);
  EXPECT_EQ(seen_[0].flags, 0x20000u);
  EXPECT_EQ(seen_[0].textLength, 3);
  EXPECT_EQ(seen_[1].x, 10.5);
  EXPECT_EQ(seen_[1].y, -3);
}

TEST_F(EventTapTest, NoticeDisablesUntilEnabledAndSecureInputWithholdsKeys) {
  auto t = make();
  t->enable(true);
  tap({{{"type", "tapDisabledByUserInput"}}, {{"type", "keyDown"}}});
  EXPECT_EQ(types(), (std::vector<uint32_t>{kTapDisabledByUserInputType}));
  EXPECT_FALSE(t->enabled());
  t->enable(true);
  write("input.json", {{"secureInput", true}});
  tap({{{"type", "keyDown"}}, {{"type", "leftMouseDown"}}});
  EXPECT_EQ(types(), (std::vector<uint32_t>{kTapDisabledByUserInputType, 1}));
  t->invalidate();
  t->enable(true);
  tap({{{"type", "leftMouseDown"}}});
  EXPECT_EQ(types().size(), 2u);
}

TEST_F(EventTapTest, RefusedWithoutInputMonitoringOrWhenToldTo) {
  write("grants.json", {{"inputMonitoring", 1}});
  EXPECT_FALSE(make());
  write("grants.json", {{"inputMonitoring", 0}});
  write("tap.json", {{"refuse", true}});
  EXPECT_FALSE(make());
}

}  // namespace
}  // namespace vantle::platform
