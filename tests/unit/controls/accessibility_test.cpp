// Accessibility queries over a simulated desktop in a temporary folder.
#include "controls/accessibility.h"

#include <gtest/gtest.h>

#include <future>

#include "core/helper_failure.h"
#include "manual_desktop.h"
#include "run_task.h"
#include "temp_desktop.h"

namespace vantle::Accessibility {
namespace {

using namespace std::chrono_literals;
using platform::kPatience;

// The expected JSON further down spells these pids out as 4194305 for kFinder and 4194306 for
// kSafari, so changing kFirstSimulatedPid or the order of these constants means changing those
// literals too.
constexpr int32_t kFinder = platform::kFirstSimulatedPid;
constexpr int32_t kSafari = platform::kFirstSimulatedPid + 1;
constexpr int32_t kAgent = platform::kFirstSimulatedPid + 2;

// Each test describes its desktop as JSON files in temp_ (grants.json, apps.json, displays.json)
// and then queries it through desktop_. Rewriting a file in the middle of a test changes what the
// next query sees, and several tests rely on that to compare two states.
class AccessibilityTest : public ::testing::Test {
 protected:
  // The accessibility grant is on before every test body runs. Tests of a refusal overwrite
  // grants.json with false instead of starting without the file.
  void SetUp() override { write("grants.json", {{"accessibility", true}}); }

  void write(const std::string& name, const Json& doc) { temp_.write(name, doc); }

  // A null front means that no app is in front. The whole file is replaced, so apps from an
  // earlier call are gone unless they are listed again.
  void apps(const Json& running, Json front = nullptr) {
    write("apps.json", {{"running", running}, {"front", front}});
  }

  // Runs one query to its end; a failure comes back as the HelperFailure it threw.
  Json run(Awaitable<Json> query) { return test_support::runTask(std::move(query)); }

  // A query that ends without throwing becomes a HelperFailure with an empty code and the text "no
  // failure". The comparison in the test then fails readably, and no empty optional is
  // dereferenced.
  HelperFailure failure(Awaitable<Json> query) {
    return test_support::failureOf<HelperFailure>(std::move(query)).value_or(HelperFailure("", "no failure"));
  }

  // The arguments go through TreeArgs::read, so tree(Json::object()) also exercises the default
  // node limit.
  Json tree(const Json& args) { return run(Accessibility::tree(TreeArgs::read(args).maxNodes, *desktop_)); }
  // With nullopt as the app list, the query matches against the apps the desktop reports from
  // apps.json.
  Json menus(const Json& args) { return run(Accessibility::menus(MenusArgs::read(args), std::nullopt, *desktop_)); }

  // The order of these members matters: temp_ is built with clock_, and desktop_ points into
  // temp_. The fixture keeps its own hold on the clock so that a test can advance it while a query
  // is waiting.
  std::shared_ptr<platform::ManualClock> clock_ = std::make_shared<platform::ManualClock>();
  test_support::TempDesktop temp_{"ax-test", clock_};
  platform::Desktop* desktop_ = &temp_.desktop();
};

// An app without a policy counts as regular and stays in the list, while the accessory one is
// dropped. A missing "hidden" reads as false, and with no front app no entry is active.
TEST_F(AccessibilityTest, AppsListKeepsRegularAppsAndFrontMayBeNone) {
  apps({{{"pid", kFinder}, {"name", "Finder"}, {"bundleId", "com.apple.finder"}},
        {{"pid", kAgent}, {"name", "Agent"}, {"policy", "accessory"}},
        {{"pid", kSafari}, {"name", "Safari"}, {"bundleId", "com.apple.Safari"}, {"hidden", true}}});
  EXPECT_EQ(Accessibility::apps(*desktop_), Json::parse(R"({"apps": [
    {"name": "Finder", "bundleId": "com.apple.finder", "pid": 4194305, "active": false, "hidden": false},
    {"name": "Safari", "bundleId": "com.apple.Safari", "pid": 4194306, "active": false, "hidden": true}]})"));
  EXPECT_EQ(Accessibility::front(*desktop_), Json::parse(R"({"app": null})"));
  // The same app, now named as the front one, turns active without any flag on its own entry.
  apps({{{"pid", kFinder}, {"name", "Finder"}}}, kFinder);
  EXPECT_EQ(Accessibility::front(*desktop_)["app"]["active"], true);
}

TEST_F(AccessibilityTest, DisplaysListEveryScreenInOrder) {
  // The second screen leaves out id and scale, which come back as 0 and 1.0. Its negative origin
  // is kept as given, and index is simply the position in the list.
  write("displays.json", Json::parse(R"({"displays": [
    {"id": 69733382, "x": 0, "y": 0, "width": 1512, "height": 982, "scale": 2},
    {"x": -1920, "y": -100, "width": 1920, "height": 1080}]})"));
  EXPECT_EQ(Accessibility::displays(*desktop_), Json::parse(R"({"displays": [
    {"index": 0, "id": 69733382, "x": 0.0, "y": 0.0, "width": 1512.0, "height": 982.0, "scale": 2.0},
    {"index": 1, "id": 0, "x": -1920.0, "y": -100.0, "width": 1920.0, "height": 1080.0, "scale": 1.0}]})"));
}

TEST_F(AccessibilityTest, TreeWalksTheFrontAppInPreOrder) {
  // The tree covers several rules at once. The root has no role or title, yet is listed as
  // AXApplication with the app's name. The secure field's value and the button's numeric value
  // both come back as empty strings. The {"ref": "w"} child points back at its own parent, and the
  // walk must neither loop on it nor list the window twice.
  Json ax = Json::parse(R"({"frame": [0, 0, 0, 0], "children": [
    {"id": "w", "role": "AXWindow", "title": "Inbox", "frame": [10, 20, 800, 600], "children": [
      {"role": "AXTextField", "subrole": "AXSecureTextField", "value": "secret"},
      {"role": "AXButton", "title": "Send", "value": 3},
      {"ref": "w"}]},
    {"role": "AXMenuBar"}]})");
  apps({{{"pid", kSafari}, {"name", "Mail"}, {"bundleId", "com.apple.mail"}, {"ax", ax}}}, kSafari);
  // Pre-order shows in the depths 0, 1, 2, 2, 1: both children of the window come before the menu
  // bar, which is the window's sibling.
  EXPECT_EQ(tree(Json::object()), Json::parse(R"({
    "app": {"name": "Mail", "bundleId": "com.apple.mail", "pid": 4194306, "active": true, "hidden": false},
    "nodes": [
      {"role": "AXApplication", "title": "Mail", "value": "", "x": 0.0, "y": 0.0, "width": 0.0, "height": 0.0, "depth": 0},
      {"role": "AXWindow", "title": "Inbox", "value": "", "x": 10.0, "y": 20.0, "width": 800.0, "height": 600.0, "depth": 1},
      {"role": "AXTextField", "title": "", "value": "", "x": 0.0, "y": 0.0, "width": 0.0, "height": 0.0, "depth": 2},
      {"role": "AXButton", "title": "Send", "value": "", "x": 0.0, "y": 0.0, "width": 0.0, "height": 0.0, "depth": 2},
      {"role": "AXMenuBar", "title": "", "value": "", "x": 0.0, "y": 0.0, "width": 0.0, "height": 0.0, "depth": 1}]})"));
  // The application node counts against the limit, so a limit of one leaves the root alone.
  auto one = tree({{"maxNodes", 1}});
  ASSERT_EQ(one["nodes"].size(), 1u);
  EXPECT_EQ(one["nodes"][0]["depth"], 0);
}

TEST_F(AccessibilityTest, TreeStopsAtDepth39AndAtMaxNodes) {
  // One group wrapped 45 times gives 46 nested groups, which would sit at depths 1 to 46 below the
  // application.
  Json chain = {{"role", "AXGroup"}};
  for (int i = 0; i < 45; ++i) chain = {{"role", "AXGroup"}, {"children", {chain}}};
  Json wide = Json::array();
  for (int i = 0; i < 30; ++i) wide.push_back({{"role", "AXButton"}});
  apps(
      {{{"pid", kFinder}, {"ax", {{"children", {chain}}}}}, {{"pid", kSafari}, {"ax", {{"children", wide}}}}},
      kFinder);
  // The limit of 500 is far above the 47 possible nodes, so only depth can end this walk. Depths 0
  // to 39 give the 40 nodes expected.
  auto deep = tree({{"maxNodes", 500}});
  EXPECT_EQ(deep["nodes"].size(), 40u);
  EXPECT_EQ(deep["nodes"].back()["depth"], 39);
  // Thirty buttons plus the application make 31 nodes, all at depth 0 or 1, so here only maxNodes
  // can stop the walk, at 12.
  apps({{{"pid", kSafari}, {"ax", {{"children", wide}}}}}, kSafari);
  EXPECT_EQ(tree({{"maxNodes", 12}})["nodes"].size(), 12u);
}

TEST_F(AccessibilityTest, TreeRefusals) {
  // No apps.json is written in this test, and a missing front app is an ordinary answer, not a
  // failure.
  EXPECT_EQ(tree(Json::object()), Json::parse(R"({"app": null, "nodes": []})"));
  // There is still no front app, yet the query now fails, so the missing grant takes precedence
  // over the null answer above.
  write("grants.json", {{"accessibility", false}});
  EXPECT_EQ(failure(Accessibility::tree(200, *desktop_)).code(), "os_permission");
}

TEST_F(AccessibilityTest, EveryElementReadCarriesTheOneSecondTimeOut) {
  apps({{{"pid", kFinder},
         {"ax", {{"children", {{{"role", "AXWindow"}, {"children", {{{"role", "AXButton"}}}}}}}}}}},
       kFinder);
  auto app = platform::AXElement::application(*desktop_, kFinder);
  // The time-out is checked on two levels, because elements() has to set it on children of
  // children too and not just on those of the application.
  auto windows = elements(*app, "AXChildren");
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0]->messagingTimeout(), kMessagingTimeout);
  EXPECT_EQ(elements(*windows[0], "AXChildren")[0]->messagingTimeout(), kMessagingTimeout);
}

TEST_F(AccessibilityTest, AHungElementCostsOneSecondPerRead) {
  apps({{{"pid", kFinder}, {"ax", {{"children", {{{"role", "AXWindow"}, {"hang", true}}}}}}}}, kFinder);
  const auto start = clock_->now();
  // The walk needs its own thread: its reads block on the manual clock, and this thread is the one
  // that moves that clock forward.
  auto walk = std::async(std::launch::async, [&] { return tree(Json::object())["nodes"]; });
  // Each read of the hung window waits out its whole second on the desktop's clock.
  int reads = 0;
  // Giving up is measured in real time, since the simulated clock stands still until this loop
  // advances it.
  for (auto giveUp = std::chrono::steady_clock::now() + kPatience;
       walk.wait_for(0s) != std::future_status::ready && std::chrono::steady_clock::now() < giveUp;) {
    // If no sleeper shows up within 10 ms, the loop goes round again and checks whether the walk
    // has ended in the meantime.
    if (!clock_->awaitSleepers(1, 10ms)) continue;
    // The deadline is checked before the clock moves, so a read with a longer or shorter time-out
    // is reported with its number.
    EXPECT_EQ(clock_->untilNextDeadline(), platform::Clock::Duration(1s)) << "read " << reads;
    clock_->advance(1s);
    ++reads;
  }
  clock_->advance(platform::kLongestWait);  // frees a walk that went on waiting
  // The final advance has to come before this check. The future from std::async joins its thread
  // when destroyed, so a walk still asleep would block the test on its way out.
  ASSERT_EQ(walk.wait_for(kPatience), std::future_status::ready);
  auto nodes = walk.get();
  // A window that never answers still gets its node, with an empty role, beside the application's.
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[1]["role"], "");
  // Frame (2 reads), role, subrole, title, value, children: seven reads of one second.
  EXPECT_EQ(reads, 7);
  // The extra kLongestWait added after the loop is taken off again, which leaves the seven reads
  // of one second each.
  EXPECT_EQ(clock_->now() - start - platform::kLongestWait, 7s);
}

// The menu bar goes under "attributes" as AXMenuBar and not among the children, because the menus
// query reads it from that attribute.
Json menuApp(int32_t pid, const std::string& name, const std::string& bundleId, const std::string& path,
             Json menuBar) {
  return {{"pid", pid},
          {"name", name},
          {"bundleId", bundleId},
          {"bundlePath", path},
          {"ax", {{"attributes", {{"AXMenuBar", menuBar}}}}}};
}

TEST_F(AccessibilityTest, MenusMatchByBundleIdPathOrFoldedName) {
  Json bar = {{"role", "AXMenuBar"}, {"children", {{{"title", "File"}}}}};
  apps({menuApp(kSafari, "Safari", "com.apple.Safari", "/Applications/Safari.app", bar),
        menuApp(kFinder, "Finder", "com.apple.finder", "/System/Library/CoreServices/Finder.app", bar)});
  // These are, in turn, the exact bundle id, the full path, the last part of the path, and the
  // name in two other letter cases.
  for (std::string text :
       {"com.apple.Safari", "/Applications/Safari.app", "Safari.app", "SAFARI", "safari"}) {
    auto answer = menus({{"app", text}});
    EXPECT_EQ(answer["app"]["pid"], kSafari) << text;
    // The item has no "enabled" entry, which reads as false.
    EXPECT_EQ(answer["menus"], Json::parse(R"([{"path": ["File"], "enabled": false, "shortcut": ""}])"))
        << text;
  }
  // Case is ignored for names but not for bundle ids, so the lower-case id finds nothing. No match
  // is an ordinary answer carrying an error field, not a thrown failure.
  EXPECT_EQ(menus({{"app", "com.apple.safari"}}), Json::parse(R"({"error": "not_running"})"));
  // "Safari" and "safari" are the same name once case is ignored. Two matches are refused, and the
  // query does not pick one of them.
  apps({menuApp(kSafari, "Safari", "com.apple.Safari", "", bar), menuApp(kFinder, "safari", "x.y", "", bar)});
  EXPECT_EQ(failure(Accessibility::menus(MenusArgs{"Safari"}, std::nullopt, *desktop_)),
            HelperFailure("bad_input", "Choose one running app by its bundle id."));
  // Matching comes before the grant check: an unknown app still answers not_running, and only a
  // matched one runs into os_permission.
  write("grants.json", {{"accessibility", false}});
  EXPECT_EQ(menus({{"app", "nothing"}}), Json::parse(R"({"error": "not_running"})"));
  EXPECT_EQ(failure(Accessibility::menus(MenusArgs{"com.apple.Safari"}, std::nullopt, *desktop_)).code(),
            "os_permission");
}

TEST_F(AccessibilityTest, MenuItemsCarryPathsEnabledFlagsAndShortcuts) {
  // The modifiers work as bits, and cmd is implied unless 8 is set. So 0 gives cmd, 3 adds shift
  // and alt, 8 leaves the bare key, and 12 (8 + 4) gives ctrl without cmd. The AXMenu layer adds
  // nothing to the path, the string "yes" does not count as enabled, and the item with an empty
  // title is left out.
  Json bar = Json::parse(R"({"role": "AXMenuBar", "children": [
    {"title": "File", "enabled": true, "children": [{"role": "AXMenu", "children": [
      {"title": "New", "enabled": true, "attributes": {"AXMenuItemCmdChar": "N", "AXMenuItemCmdModifiers": 0}},
      {"title": "Plain", "attributes": {"AXMenuItemCmdChar": "K", "AXMenuItemCmdModifiers": 8}},
      {"title": "All", "attributes": {"AXMenuItemCmdChar": "K", "AXMenuItemCmdModifiers": 3}},
      {"title": "Ctrl", "enabled": "yes", "attributes": {"AXMenuItemCmdChar": "K", "AXMenuItemCmdModifiers": 12}},
      {"title": "", "attributes": {"AXMenuItemCmdChar": "Z"}}]}]}]})");
  apps(Json::array({menuApp(kSafari, "Safari", "com.apple.Safari", "", bar)}));
  EXPECT_EQ(menus({{"app", "com.apple.Safari"}})["menus"], Json::parse(R"([
    {"path": ["File"], "enabled": true, "shortcut": ""},
    {"path": ["File", "New"], "enabled": true, "shortcut": "cmd+N"},
    {"path": ["File", "Plain"], "enabled": false, "shortcut": "K"},
    {"path": ["File", "All"], "enabled": false, "shortcut": "cmd+shift+alt+K"},
    {"path": ["File", "Ctrl"], "enabled": false, "shortcut": "ctrl+K"}])"));
  // Five items are available, so the three returned are the work of maxItems.
  EXPECT_EQ(menus({{"app", "com.apple.Safari"}, {"maxItems", 3}})["menus"].size(), 3u);
}

TEST_F(AccessibilityTest, AnUnreadableMenuBarIsTriedTwentyTimes) {
  // The app has no "ax" entry at all, so its menu bar stays unreadable however often it is tried.
  apps({{{"pid", kSafari}, {"name", "Safari"}, {"bundleId", "com.apple.Safari"}}});
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(failure(Accessibility::menus(MenusArgs{"Safari"}, std::nullopt, *desktop_)),
            HelperFailure("not_found", "That app has no readable menu bar."));
  auto took = std::chrono::steady_clock::now() - start;
  // Nothing advances clock_ here, so the waits between tries run in real time and this test takes
  // at least two seconds. The upper bound catches a retry loop that goes on too long.
  EXPECT_GE(took, std::chrono::milliseconds(2000));
  EXPECT_LT(took, std::chrono::milliseconds(4000));
}

TEST_F(AccessibilityTest, MenusMatchAgainstAGivenAppList) {
  Json bar = {{"role", "AXMenuBar"}, {"children", {{{"title", "Go"}}}}};
  apps(Json::array({menuApp(kSafari, "Safari", "com.apple.Safari", "", bar)}));
  // The given entry shares Safari's pid but has another name. Matching and the answer's "app" use
  // the given list, while the menus still come from the desktop's tree for that pid.
  platform::RunningApplication other;
  other.pid = kSafari;
  other.name = "Browser";
  auto answer = run(Accessibility::menus(MenusArgs{"browser"}, std::vector{other}, *desktop_));
  EXPECT_EQ(answer["app"]["name"], "Browser");
  EXPECT_EQ(answer["menus"][0]["path"], Json::array({"Go"}));
}

}  // namespace
}  // namespace vantle::Accessibility
