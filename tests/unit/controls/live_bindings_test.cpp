// The live bindings (`LiveControlNode`, `ControlsMac`) over a simulated desktop in a temporary
// folder: the facts read and its status mapping, list cuts, window order, equality, processes,
// window-list filters, waking and finding apps.
#include <gtest/gtest.h>
#include <unistd.h>

#include "controls/controls_mac.h"
#include "controls/live_control_node.h"
#include "temp_desktop.h"

namespace vantle {
namespace {

constexpr int32_t kPid = 4194305;

// The desktop is a set of JSON files in `temp`. A test can write a file again and see the change
// through elements it already holds.
class LiveBindingsTest : public ::testing::Test {
 protected:
  void SetUp() override { temp.write("grants.json", {{"accessibility", true}}); }

  // Writes `apps.json` whole with one running app in front, so whatever the file held before is
  // gone. Keys in `extra` replace or extend those of the entry.
  void app(Json ax, Json extra = Json::object()) {
    Json entry = {{"pid", kPid}, {"name", "Mail"}, {"bundleId", "com.apple.mail"}, {"ax", std::move(ax)}};
    entry.update(extra);
    temp.write("apps.json", {{"running", {entry}}, {"front", kPid}});
  }

  // Must stay before `mac`, which is built from its desktop.
  test_support::TempDesktop temp{"controls-live"};
  ControlsMac mac{temp.desktop()};
};

TEST_F(LiveBindingsTest, FactsReadAndTheirStatus) {
  // The title and the long value are one character above their limits of 2,000 and 6,000, so each
  // loses exactly one. The last child answers its role with an error.
  app({{"children",
        {{{"role", "AXWindow"},
          {"title", std::string(2001, 't')},
          {"children",
           {{{"role", "AXCheckBox"}, {"value", 1}},
            {{"role", "AXSlider"}, {"value", 0.5}, {"enabled", false}},
            {{"role", "AXTextField"},
             {"value", std::string(6001, 'v')},
             {"focused", true},
             {"placeholder", "P"}},
            {{"attributes", {{"AXRole", {{"error", -25202}}}}}}}}}}}});
  auto window = mac.application(kPid)->windows().at(0);
  auto facts = window->facts();
  ASSERT_EQ(facts.status, ControlStatus::ok);
  EXPECT_EQ(facts.facts->title.size(), 2000u);
  EXPECT_TRUE(facts.facts->enabled);  // no "AXEnabled": enabled
  EXPECT_FALSE(facts.facts->focused);
  auto kids = window->children();
  ASSERT_EQ(kids.size(), 4u);
  // Numbers come out as text without added decimals: 1 gives "1" and 0.5 gives "0.5".
  EXPECT_EQ(kids[0]->facts().facts->value, "1");
  EXPECT_EQ(kids[1]->facts().facts->value, "0.5");
  EXPECT_FALSE(kids[1]->facts().facts->enabled);
  auto field = *kids[2]->facts().facts;
  EXPECT_EQ(field.value->size(), 6000u);
  EXPECT_TRUE(field.focused);
  EXPECT_EQ(field.placeholder, "P");
  EXPECT_EQ(kids[3]->facts().status, ControlStatus::stale);  // no role: gone
  // An app that quit: its elements are stale; an untrusted helper is denied.
  temp.write("apps.json", {{"running", Json::array()}});
  // The element was taken while the app ran. It asks the desktop again on each call, so it turns
  // stale instead of repeating old facts.
  EXPECT_EQ(window->facts().status, ControlStatus::stale);
  EXPECT_EQ(window->perform("AXPress"), ControlStatus::stale);
  // The app is still gone at this point, so denied instead of stale shows that missing trust wins
  // over a missing app.
  temp.write("grants.json", {{"accessibility", false}});
  EXPECT_EQ(window->facts().status, ControlStatus::denied);
}

// Pins each error to one status. `cannotComplete` is unanswered and not failed, which matters to a
// press: the service then answers with `answered` false.
TEST_F(LiveBindingsTest, StatusMapping) {
  using platform::AXError;
  struct Case {
    AXError error;
    ControlStatus status;
  } cases[] = {{AXError::success, ControlStatus::ok},
               {AXError::noValue, ControlStatus::unsupported},
               {AXError::actionUnsupported, ControlStatus::unsupported},
               {AXError::attributeUnsupported, ControlStatus::unsupported},
               {AXError::apiDisabled, ControlStatus::denied},
               {AXError::cannotComplete, ControlStatus::unanswered},
               {AXError::invalidObserver, ControlStatus::stale},
               {AXError::invalidElement, ControlStatus::stale},
               {AXError::failure, ControlStatus::failed},
               {AXError::illegalArgument, ControlStatus::failed}};
  for (const auto& c : cases) EXPECT_EQ(LiveControlNode::status(c.error), c.status);
}

TEST_F(LiveBindingsTest, ListsAreCutAt2001AndTheFocusedWindowComesFirst) {
  Json many = Json::array();
  // The cut leaves 2001 children and not 2000: the walk takes 2000 and needs one more to see that
  // it left something out.
  for (int i = 0; i < 5000; ++i) many.push_back({{"role", "AXButton"}});
  // The focused window is the last child. It moves to the front, A and B keep their order, and the
  // count of 3 shows that it is not listed twice.
  app({{"children",
        {{{"id", "a"}, {"role", "AXWindow"}, {"title", "A"}, {"children", many}},
         {{"id", "b"}, {"role", "AXWindow"}, {"title", "B"}},
         {{"id", "c"}, {"role", "AXWindow"}, {"title", "C"}}}},
       {"attributes", {{"AXFocusedWindow", {{"ref", "c"}}}}}});
  auto windows = mac.application(kPid)->windows();
  ASSERT_EQ(windows.size(), 3u);
  EXPECT_EQ(windows[0]->facts().facts->title, "C");
  EXPECT_EQ(windows[1]->facts().facts->title, "A");
  EXPECT_EQ(windows[2]->facts().facts->title, "B");
  EXPECT_EQ(windows[1]->children().size(), 2001u);
  // Two reads of one element are the same element.
  auto again = mac.application(kPid)->windows();
  EXPECT_TRUE(windows[0]->same(*again[0]));
  EXPECT_FALSE(windows[0]->same(*again[1]));
}

TEST_F(LiveBindingsTest, ProcessesOfAppsAndOfOtherProcesses) {
  app(Json::object(),
      {{"executable", "/Applications/Mail.app/Contents/MacOS/Mail"}, {"policy", "accessory"}});
  temp.write("processes.json", {{"processes", {{{"pid", kPid + 7}, {"name", "coreautha"}}}}});
  // Of the executable's path the last part is kept, and the accessory policy makes the app not
  // regular. A process that is no app uses its name as the executable and has no bundle id.
  EXPECT_EQ(*mac.process(kPid), (ControlProcess{kPid, "Mail", "com.apple.mail", "Mail", false}));
  EXPECT_EQ(*mac.process(kPid + 7), (ControlProcess{kPid + 7, "coreautha", "", "coreautha", false}));
  EXPECT_FALSE(mac.process(kPid + 8));
  // A real process that is no app: its name from the system.
  auto self = mac.process(static_cast<int32_t>(::getpid()));
  ASSERT_TRUE(self);
  EXPECT_FALSE(self->name.empty());
  EXPECT_EQ(self->name, self->executable);
  EXPECT_TRUE(self->bundleId.empty());
  EXPECT_EQ(mac.ownPids(),
            (std::set<int32_t>{static_cast<int32_t>(::getpid()), static_cast<int32_t>(::getppid())}));
}

TEST_F(LiveBindingsTest, WindowOwnersAndOnScreenFilters) {
  Json apps = {{"running", {{{"pid", kPid}, {"name", "Mail"}}}},
               {"windows",
                {{{"pid", kPid}, {"layer", 0}, {"alpha", 1}, {"bounds", {0, 0, 10, 10}}},
                 {{"pid", kPid + 1}, {"layer", 20}, {"bounds", {0, 0, 10, 10}}},  // the Dock's level
                 {{"pid", kPid + 2}, {"layer", 0}, {"alpha", 0}, {"bounds", {0, 0, 10, 10}}},
                 {{"pid", kPid + 3}, {"layer", -1}, {"bounds", {0, 0, 10, 10}}},
                 {{"pid", kPid + 4}, {"layer", 3}, {"bounds", {0, 0, 0, 10}}},          // owner, not visible
                 {{"pid", kPid + 5}, {"bounds", {0, 0, 10, 10}}},                       // no layer
                 {{"pid", kPid}, {"layer", 0}, {"raw", {{"kCGWindowAlpha", "x"}}}}}}};  // alpha not a number
  temp.write("apps.json", apps);
  // Owners keep the order of the window list and repeat a pid with two windows. Layer 20, layer
  // -1, a missing layer and alpha 0 are dropped; the empty bounds of kPid + 4 and the unreadable
  // alpha of the last window do not count against them.
  EXPECT_EQ(mac.windowOwners(), (std::vector<int32_t>{kPid, kPid + 4, kPid}));
  EXPECT_TRUE(mac.onScreen(kPid));
  EXPECT_TRUE(mac.onScreen(kPid + 1));  // no level is excluded here
  EXPECT_FALSE(mac.onScreen(kPid + 2));
  // Here the bounds do count: a width of 0 is not visible.
  EXPECT_FALSE(mac.onScreen(kPid + 4));
  // Without a window list the two answers part: there are no owners, but kPid + 2 counts as on
  // screen, though its alpha of 0 ruled it out before.
  apps["windowListUnavailable"] = true;
  temp.write("apps.json", apps);
  EXPECT_TRUE(mac.windowOwners().empty());
  EXPECT_TRUE(mac.onScreen(kPid + 2));
}

// The app hides its windows until it is woken. The first wake sets the attribute and returns true;
// the second returns false and sets nothing, as the count of effects shows.
TEST_F(LiveBindingsTest, WakeOnlyOnce) {
  app({{"children", {{{"role", "AXWindow"}, {"title", "W"}}}}}, {{"manualAccessibility", true}});
  EXPECT_TRUE(mac.application(kPid)->windows().empty());
  EXPECT_TRUE(mac.wake(kPid));
  EXPECT_EQ(mac.application(kPid)->windows().size(), 1u);
  EXPECT_FALSE(mac.wake(kPid));
  int wakes = 0;
  for (const auto& effect : temp.effects()) wakes += effect.value("attribute", "") == "AXManualAccessibility";
  EXPECT_EQ(wakes, 1);
}

// A bundle id, a name or a path finds an app. Names ignore case, accents and a final ".app", and
// match only in standard folders: Utilities is one, Sub is not.
TEST_F(LiveBindingsTest, FindingApps) {
  temp.write("apps.json",
             {{"installed",
               {{{"bundleId", "com.apple.Terminal"}, {"path", "/Applications/Utilities/Terminal.app"}},
                {{"bundleId", "com.x.cafe"}, {"path", "/Applications/Café.app"}},
                {{"bundleId", "com.x.deep"}, {"path", "/Applications/Sub/Deep.app"}}}}});
  EXPECT_EQ(mac.appURL("com.apple.Terminal"), "/Applications/Utilities/Terminal.app");
  EXPECT_EQ(mac.appURL("terminal.app"), "/Applications/Utilities/Terminal.app");
  EXPECT_EQ(mac.appURL("CAFE"), "/Applications/Café.app");
  EXPECT_EQ(mac.appURL("Deep"), std::nullopt);  // not directly in a standard folder
  EXPECT_EQ(mac.appURL("/Applications/Café.app"), "/Applications/Café.app");
  EXPECT_EQ(mac.appURL("/Applications/Terminal"), std::nullopt);  // a path is never tried as a name
  EXPECT_EQ(mac.bundleId("/Applications/Café.app"), "com.x.cafe");
}

}  // namespace
}  // namespace vantle
