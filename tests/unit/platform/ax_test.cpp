// Accessibility elements on the desktop's clock: answer delays and time-outs, reactions that
// take effect after a delay, and the overlay that holds what reactions changed.
#include "platform/ax.h"

#include <future>

#include "manual_desktop.h"
#include "platform/ax_overlay.h"

namespace vantle::platform {
namespace {

using namespace std::chrono_literals;

constexpr int32_t kMail = kFirstSimulatedPid;

using AXClockTest = TempDesktopTest;

TEST_F(AXClockTest, ASlowElementAnswersAfterItsDelayOrFailsAtTheTimeout) {
  write("grants.json", {{"accessibility", true}});
  write("apps.json", {{"running", {{{"pid", kMail}, {"ax", {{"delayMs", 300}}}}}}});
  auto app = AXElement::application(*desktop_, kMail);
  struct Case {
    double timeout;
    std::chrono::milliseconds waited;
    AXError result;
  };
  for (const Case& c : {Case{1.0, 300ms, AXError::success}, Case{0.25, 250ms, AXError::cannotComplete}}) {
    app->setMessagingTimeout(c.timeout);
    const auto start = clock_->now();
    auto answer = std::async(std::launch::async, [&] {
      AXValue v;
      return app->copyAttribute("AXRole", v);
    });
    ASSERT_TRUE(clock_->awaitSleepers(1, kPatience));
    clock_->advance(c.waited - 1ms);
    EXPECT_TRUE(clock_->awaitSleepers(1, 0ms)) << "answered early";
    clock_->advance(1ms);
    ASSERT_EQ(answer.wait_for(kPatience), std::future_status::ready);
    EXPECT_EQ(answer.get(), c.result);
    EXPECT_EQ(clock_->now() - start, c.waited);
  }
}

TEST_F(AXClockTest, AReactionWithADelayTakesEffectOnceItsTimeHasPassed) {
  write("grants.json", {{"accessibility", true}});
  Json tree = {
      {"children",
       {{{"id", "send"},
         {"role", "AXButton"},
         {"actions", {"AXPress"}},
         {"reactions",
          {{"AXPress", {{{"set", {{"AXTitle", "Sending"}}}}, {{"show", "sheet"}, {"delayMs", 500}}}}}}},
        {{"id", "sheet"}, {"role", "AXSheet"}, {"hidden", true}}}}};
  write("apps.json", {{"running", {{{"pid", kMail}, {"ax", tree}}}}});
  auto app = AXElement::application(*desktop_, kMail);
  auto children = [&] {
    AXValue v;
    app->copyAttribute("AXChildren", v);
    return v.as<AXList>() ? v.as<AXList>()->size() : 0;
  };
  ASSERT_EQ(children(), 1u);
  AXValue v;
  ASSERT_EQ(app->copyAttribute("AXChildren", v), AXError::success);
  auto send = *(*v.as<AXList>())[0].as<AXElementPtr>();

  // Subscribers hear of the sheet without polling: the reaction announces "apps.json".
  std::promise<void> shown;
  bool told = false;
  auto subscription = desktop_->subscribe([&](const std::set<std::string>& files, const auto&) {
    if (!told && files.count("apps.json") && children() == 2) {
      told = true;
      shown.set_value();
    }
  });
  ASSERT_EQ(send->performAction("AXPress"), AXError::success);
  ASSERT_EQ(send->copyAttribute("AXTitle", v), AXError::success);
  EXPECT_EQ(*v.as<std::string>(), "Sending");  // at once
  ASSERT_TRUE(clock_->awaitSleepers(1, kPatience));
  clock_->advance(499ms);
  EXPECT_EQ(children(), 1u);
  clock_->advance(1ms);
  ASSERT_EQ(shown.get_future().wait_for(kPatience), std::future_status::ready);
  EXPECT_EQ(children(), 2u);
}

// A browser builds its web areas' content only while its screen-reader flag is on; an app that
// declares no such flag is unaffected.
TEST_F(AXClockTest, WebAreasShowContentOnlyWhileTheScreenReaderFlagIsOn) {
  write("grants.json", {{"accessibility", true}});
  auto app = [](int32_t pid, Json root) {
    root["children"] = {
        {{"role", "AXWindow"},
         {"children", {{{"id", "web"}, {"role", "AXWebArea"}, {"children", {{{"role", "AXGroup"}}}}}}}}};
    return Json{{"pid", pid}, {"ax", root}};
  };
  write("apps.json", {{"running",
                       {app(kMail, {{"settable", {"AXEnhancedUserInterface"}},
                                    {"attributes", {{"AXEnhancedUserInterface", false}}}}),
                        app(kMail + 1, Json::object())}}});
  auto content = [&](int32_t pid) {
    AXValue windows, area, children;
    auto root = AXElement::application(*desktop_, pid);
    root->copyAttribute("AXChildren", windows);
    (*windows.as<AXList>())[0].as<AXElementPtr>()->get()->copyAttribute("AXChildren", area);
    (*area.as<AXList>())[0].as<AXElementPtr>()->get()->copyAttribute("AXChildren", children);
    return children.as<AXList>() ? children.as<AXList>()->size() : 99;
  };
  EXPECT_EQ(content(kMail), 0u);
  EXPECT_EQ(content(kMail + 1), 1u);
  ASSERT_EQ(AXElement::application(*desktop_, kMail)->setAttribute("AXEnhancedUserInterface", AXValue{true}),
            AXError::success);
  EXPECT_EQ(content(kMail), 1u);
  ASSERT_EQ(AXElement::application(*desktop_, kMail)->setAttribute("AXEnhancedUserInterface", AXValue{false}),
            AXError::success);
  EXPECT_EQ(content(kMail), 0u);
}

// What the helper set on an app holds while "apps.json" declares that app's tree unchanged (the
// front app moving, another app changing), and is gone once its tree changes or it quits.
TEST_F(AXClockTest, SetValuesHoldUntilTheirAppsTreeChanges) {
  write("grants.json", {{"accessibility", true}});
  Json tree = {{"settable", {"AXValue"}}, {"value", "declared"}};
  auto apps = [&](Json mailTree, bool withMail, int32_t front) {
    Json running = {{{"pid", kMail + 1}, {"name", "Other"}}};
    if (withMail) running.push_back({{"pid", kMail}, {"ax", mailTree}});
    write("apps.json", {{"running", running}, {"front", front}});
  };
  auto value = [&] {
    AXValue v;
    AXElement::application(*desktop_, kMail)->copyAttribute("AXValue", v);
    return v.as<std::string>() ? *v.as<std::string>() : std::string("none");
  };
  auto set = [&] {
    ASSERT_EQ(AXElement::application(*desktop_, kMail)->setAttribute("AXValue", AXValue{std::string("set")}),
              AXError::success);
  };
  apps(tree, true, kMail);
  set();
  apps(tree, true, kMail + 1);  // another app in front
  EXPECT_EQ(value(), "set");
  Json changed = tree;
  changed["title"] = "Renamed";
  apps(changed, true, kMail + 1);
  EXPECT_EQ(value(), "declared");
  set();
  apps(changed, false, kMail + 1);  // it quit
  EXPECT_EQ(value(), "none");
  apps(changed, true, kMail + 1);  // and came back
  EXPECT_EQ(value(), "declared");
}

TEST(AXOverlayTest, AChangeMadeBeforeTheTreesChangedIsDropped) {
  AXOverlay overlay;
  DesktopState state;
  const AXOverlay::Change show{{}, {{"#sheet", false}}};
  const uint64_t before = overlay.generation(kMail);
  overlay.setValue(kMail, "#box", "AXValue", AXValue{1.0});
  EXPECT_TRUE(overlay.apply(kMail, show, before));
  EXPECT_EQ(overlay.hidden(kMail, "#sheet"), false);
  overlay.onChange(state);  // "apps.json" changed
  EXPECT_FALSE(overlay.hidden(kMail, "#sheet"));
  EXPECT_FALSE(overlay.value(kMail, "#box", "AXValue"));
  EXPECT_FALSE(overlay.apply(kMail, show, before));
  EXPECT_FALSE(overlay.hidden(kMail, "#sheet"));
  EXPECT_TRUE(overlay.apply(kMail, show, overlay.generation(kMail)));
}

}  // namespace
}  // namespace vantle::platform

namespace vantle::platform {
namespace {

using AXHitTest = TempDesktopTest;

// The system-wide hit test: the front-most window at a point names the app, and the app answers
// with its smallest shown element around the point.
TEST_F(AXHitTest, TheFrontMostWindowsAppAnswersWithItsSmallestElementAroundThePoint) {
  constexpr int32_t kNotes = kFirstSimulatedPid + 1;
  write("grants.json", {{"accessibility", true}});
  Json window = {{"id", "win"},
                 {"role", "AXWindow"},
                 {"frame", {0, 0, 400, 300}},
                 {"children",
                  {{{"id", "pane"},
                    {"frame", {0, 0, 400, 300}},
                    {"children", {{{"id", "ok"}, {"role", "AXButton"}, {"frame", {10, 10, 50, 20}}}}}},
                   {{"id", "gone"}, {"frame", {10, 10, 5, 5}}, {"hidden", true}}}}};
  write("apps.json",
        {{"running",
          {{{"pid", kMail}, {"ax", {{"children", {window}}}}}, {{"pid", kNotes}, {"ax", {{"id", "notes"}}}}}},
         {"windows",
          {{{"pid", kNotes}, {"bounds", {300, 0, 200, 100}}},
           {{"pid", kMail}, {"bounds", {0, 0, 400, 300}}},
           {{"pid", kFirstSimulatedPid + 9}, {"bounds", {0, 400, 10, 10}}}}}});
  struct Case {
    float x, y;
    AXError error;
    int32_t pid;
    std::string key;
  };
  for (const Case& c : {
           Case{12, 12, AXError::success, kMail, "#ok"},       // the hidden one is not there
           Case{100, 100, AXError::success, kMail, "#pane"},   // same frame as the window: the deeper one
           Case{350, 50, AXError::success, kNotes, "#notes"},  // a window in front; no element framed
           Case{350, 150, AXError::success, kMail, "#pane"},
           Case{5, 405, AXError::noValue, 0, ""},  // its owner is no app
           Case{900, 900, AXError::noValue, 0, ""},
       }) {
    std::shared_ptr<AXElement> found;
    EXPECT_EQ(AXElement::systemWide(*desktop_)->copyElementAtPosition(c.x, c.y, found), c.error) << c.x;
    if (c.error != AXError::success) continue;
    ASSERT_TRUE(found);
    EXPECT_EQ(found->pid(), c.pid) << c.x;
    EXPECT_EQ(found->key(), c.key) << c.x;
  }
  // Asked of an app, only that app answers.
  std::shared_ptr<AXElement> found;
  ASSERT_EQ(AXElement::application(*desktop_, kMail)->copyElementAtPosition(350, 50, found),
            AXError::success);
  EXPECT_EQ(found->key(), "#pane");
}

TEST_F(AXHitTest, AHungAppFailsAtTheCallersTimeOutAndNothingWorksWithoutTrust) {
  write("apps.json", {{"running", {{{"pid", kMail}, {"hang", true}}}},
                      {"windows", {{{"pid", kMail}, {"bounds", {0, 0, 10, 10}}}}}});
  auto systemWide = AXElement::systemWide(*desktop_);
  std::shared_ptr<AXElement> found;
  EXPECT_EQ(systemWide->copyElementAtPosition(1, 1, found), AXError::apiDisabled);
  write("grants.json", {{"accessibility", true}});
  systemWide->setMessagingTimeout(0.25);
  auto answer =
      std::async(std::launch::async, [&] { return systemWide->copyElementAtPosition(1, 1, found); });
  ASSERT_TRUE(clock_->awaitSleepers(1, kPatience));
  clock_->advance(250ms);
  ASSERT_EQ(answer.wait_for(kPatience), std::future_status::ready);
  EXPECT_EQ(answer.get(), AXError::cannotComplete);
}

}  // namespace
}  // namespace vantle::platform
