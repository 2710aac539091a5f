// The simulated desktop's change feed and facets: changes pushed to subscribers by its watcher
// thread, without polling and without sleeping.
#include <atomic>
#include <future>
#include <thread>

#include "platform/workspace.h"
#include "manual_desktop.h"

namespace vantle::platform {
namespace {

// A facet as a later part of the stand-in writes one: the keys the person pressed, from its
// own file "events.json".
class KeyPresses final : public DesktopFacet {
 public:
  std::set<std::string> files() const override { return {"events.json"}; }

  void onChange(const DesktopState& state) override {
    std::lock_guard lock(mutex_);
    ++changes_;
    keys_.clear();
    auto file = state.files.find("events.json");
    if (file == state.files.end() || !file->second->is_object()) return;
    for (const auto& event : file->second->value("events", Json::array())) {
      if (event.value("type", "") == "keyDown") keys_.push_back(event.value("key", ""));
    }
  }

  std::vector<std::string> keys() {
    std::lock_guard lock(mutex_);
    return keys_;
  }
  int changes() {
    std::lock_guard lock(mutex_);
    return changes_;
  }

 private:
  std::mutex mutex_;
  int changes_ = 0;
  std::vector<std::string> keys_;
};

using DesktopFeedTest = TempDesktopTest;

const Json kKeyPress = {{"events", {{{"type", "keyDown"}, {"key", "a"}}}}};

TEST_F(DesktopFeedTest, AKeyPressWrittenToAStateFileReachesSubscribersAndItsFacet) {
  KeyPresses& presses = desktop_->facet<KeyPresses>();
  EXPECT_EQ(presses.changes(), 1);  // made from the state as it is
  Deliveries got;
  auto subscription = desktop_->subscribe(got.handler());
  write("events.json", kKeyPress);
  auto state = got.waitFor("events.json");
  ASSERT_TRUE(state);
  EXPECT_EQ(*state->files.at("events.json"), kKeyPress);
  EXPECT_EQ(presses.keys(), std::vector<std::string>{"a"});
  EXPECT_EQ(&desktop_->facet<KeyPresses>(), &presses);
  // Another file's change reaches subscribers but not this facet.
  write("grants.json", {{"accessibility", true}});
  ASSERT_TRUE(got.waitFor("grants.json"));
  EXPECT_EQ(presses.changes(), 2);
}

TEST_F(DesktopFeedTest, EveryKindOfChangeIsDeliveredAndNothingElse) {
  write("apps.json", {{"front", nullptr}});
  write("displays.json", {{"displays", Json::array()}});
  Deliveries got;
  auto subscription = desktop_->subscribe(got.handler());

  // A change a synchronous reader saw first still reaches the subscribers.
  write("apps.json", {{"running", {{{"pid", kFirstSimulatedPid}}}}});
  EXPECT_EQ(desktop_->state()->running.size(), 1u);
  ASSERT_TRUE(got.waitFor("apps.json"));

  // The desktop's own writes, and a file removed.
  std::size_t mark = got.count();
  ASSERT_TRUE(activateApplication(kFirstSimulatedPid, *desktop_));
  auto state = got.waitFor("apps.json", mark);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->front, kFirstSimulatedPid);
  mark = got.count();
  std::remove((folder_ + "/displays.json").c_str());
  state = got.waitFor("displays.json", mark);
  ASSERT_TRUE(state);
  EXPECT_FALSE(state->files.count("displays.json"));

  // The same contents written again, and the effects log, are no change: deliveries come in
  // order, so once the next real change arrives neither can still be named.
  mark = got.count();
  write("apps.json", *desktop_->state()->files.at("apps.json"));
  desktop_->appendEffect({{"effect", "activate"}});
  write("grants.json", {{"contacts", 3}});
  ASSERT_TRUE(got.waitFor("grants.json", mark));
  EXPECT_FALSE(got.named("apps.json", mark));
  EXPECT_FALSE(got.named("effects.log", mark));
}

TEST_F(DesktopFeedTest, AFolderMadeLaterOrRemovedIsWatched) {
  // Two folders above the state folder are missing too: the nearest existing one is watched.
  std::string folder = root_ + "/a/b/desktop";
  Desktop desktop(folder, clock_);
  Deliveries got;
  auto subscription = desktop.subscribe(got.handler());
  std::system(("mkdir -p " + folder + " && echo '{\"front\": null}' > " + folder + "/apps.json").c_str());
  ASSERT_TRUE(got.waitFor("apps.json"));
  std::size_t mark = got.count();
  std::system(("rm -rf " + root_ + "/a").c_str());
  auto state = got.waitFor("apps.json", mark);
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->files.empty());
  mark = got.count();
  std::system(("mkdir -p " + folder + " && echo '{}' > " + folder + "/apps.json").c_str());
  ASSERT_TRUE(got.waitFor("apps.json", mark));
}

TEST_F(DesktopFeedTest, AnEndedSubscriptionIsNeverCalledAgain) {
  Deliveries kept, ended, own;
  auto keep = desktop_->subscribe(kept.handler());
  auto end = desktop_->subscribe(ended.handler());
  end.reset();
  // A handler may end its own subscription from within its call.
  ChangeFeed::Subscription self;
  auto record = own.handler();
  self = desktop_->subscribe(
      [&](const std::set<std::string>& files, const std::shared_ptr<const DesktopState>& s) {
        record(files, s);
        self.reset();
      });
  write("events.json", kKeyPress);
  ASSERT_TRUE(kept.waitFor("events.json"));
  write("grants.json", {});
  ASSERT_TRUE(kept.waitFor("grants.json"));
  EXPECT_EQ(ended.count(), 0u);
  EXPECT_EQ(own.count(), 1u);
}

TEST_F(DesktopFeedTest, EndingASubscriptionWaitsForItsRunningCall) {
  std::promise<void> entered, release;
  std::atomic<bool> finished = false;
  auto subscription =
      desktop_->subscribe([&](const std::set<std::string>&, const std::shared_ptr<const DesktopState>&) {
        if (finished) return;
        entered.set_value();
        release.get_future().wait();
        finished = true;
      });
  write("events.json", kKeyPress);
  ASSERT_EQ(entered.get_future().wait_for(kPatience), std::future_status::ready);
  bool finishedWhenEnded = false;
  std::thread ender([&] {
    subscription.reset();
    finishedWhenEnded = finished;
  });
  release.set_value();
  ender.join();
  EXPECT_TRUE(finishedWhenEnded);
}

TEST_F(DesktopFeedTest, DestroyingTheDesktopStopsItsWatcherAndDropsWorkNotYetDue) {
  auto desktop = std::make_unique<Desktop>(folder_, clock_);
  Deliveries got;
  auto subscription = desktop->subscribe(got.handler());
  write("events.json", kKeyPress);
  ASSERT_TRUE(got.waitFor("events.json"));
  subscription.reset();
  std::atomic<bool> ran = false;
  desktop->after(std::chrono::hours(1), [&] { ran = true; });
  ASSERT_TRUE(clock_->awaitSleepers(1, kPatience));
  desktop.reset();  // returns: the wait is cut short and both threads are joined
  EXPECT_FALSE(ran);
  EXPECT_FALSE(clock_->awaitSleepers(1, std::chrono::milliseconds(0)));
}

}  // namespace
}  // namespace vantle::platform
