#include "input/live_input_service.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>

#include "core/helper_failure.h"
#include "platform/clock.h"
#include "run_task.h"
#include "temp_desktop.h"

namespace vantle {
namespace {

using test_support::runTask;

class InputServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desk.write("grants.json", {{"accessibility", true}});
    desk.write("displays.json", {{"displays",
                                  {{{"id", 7}, {"x", -1440}, {"y", 0}, {"width", 1440}, {"height", 900}},
                                   {{"id", 9}, {"x", 0}, {"y", 0}, {"width", 800}, {"height", 600}}}}});
  }

  Json run(const Json& actions, int display = 0) {
    return runTask(context, service.run(InputRunArgs::read({{"display", display}, {"actions", actions}})));
  }

  std::optional<HelperFailure> failure(const Json& args) {
    try {
      runTask(context, service.run(InputRunArgs::read(args)));
    } catch (const HelperFailure& f) {
      return f;
    }
    return std::nullopt;
  }

  // The posted events, each without the fields that vary between runs.
  std::vector<Json> posted() {
    std::vector<Json> out;
    for (Json e : desk.effects()) {
      if (e.value("effect", "") != "post") continue;
      e.erase("at");
      e.erase("effect");
      out.push_back(e);
    }
    return out;
  }

  static Json mouse(const char* type, double x, double y, int button, int clicks, int source = 1) {
    return {{"type", type},         {"x", x},          {"y", y}, {"button", button},
            {"clickState", clicks}, {"source", source}};
  }
  static Json key(int code, bool down, uint64_t flags, int source, const std::string& text = "") {
    return {{"type", down ? "keyDown" : "keyUp"},
            {"keyCode", code},
            {"down", down},
            {"flags", flags},
            {"text", text},
            {"source", source}};
  }

  test_support::TempDesktop desk{"input-service"};
  asio::io_context context;
  LiveInputService service{desk.desktop()};
};

TEST_F(InputServiceTest, PostsEachActionKindAsItsEvents) {
  struct Case {
    Json action;
    std::vector<Json> events;
  };
  // Display 0 lies left of the main display, so points are shifted by its origin (-1440, 0).
  const std::vector<Case> cases = {
      {{{"type", "move"}, {"x", 10}, {"y", 20}}, {mouse("mouseMoved", -1430, 20, 0, 0)}},
      {{{"type", "click"}, {"x", 10}, {"y", 20}},
       {mouse("leftMouseDown", -1430, 20, 0, 1), mouse("leftMouseUp", -1430, 20, 0, 1)}},
      {{{"type", "right_click"}, {"x", 5}, {"y", 5}},
       {mouse("rightMouseDown", -1435, 5, 1, 1), mouse("rightMouseUp", -1435, 5, 1, 1)}},
      {{{"type", "double_click"}, {"x", 5}, {"y", 5}},
       {mouse("leftMouseDown", -1435, 5, 0, 1), mouse("leftMouseUp", -1435, 5, 0, 1),
        mouse("leftMouseDown", -1435, 5, 0, 2), mouse("leftMouseUp", -1435, 5, 0, 2)}},
      {{{"type", "scroll"}, {"dx", 5}, {"dy", -3}},
       {{{"type", "scrollWheel"},
         {"units", "pixel"},
         {"wheelCount", 2},
         {"wheel1", -3},
         {"wheel2", 5},
         {"wheel3", 0},
         {"source", 1}}}},
      // Key-downs carry the combination's flags; key-ups come last first, bare, each from a fresh source.
      {{{"type", "key"}, {"keys", {"cmd", "c"}}},
       {key(55, true, 0x100000, 1), key(8, true, 0x100000, 1), key(8, false, 0, 2), key(55, false, 0, 3)}},
      // Each character is one down and one up of key 0 carrying all its UTF-16 units.
      {{{"type", "type"}, {"text", "a\xC3\xA9\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"}},
       {key(0, true, 0, 1, "a"), key(0, false, 0, 1, "a"), key(0, true, 0, 1, "\xC3\xA9"),
        key(0, false, 0, 1, "\xC3\xA9"), key(0, true, 0, 1, "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"),
        key(0, false, 0, 1, "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD")}},
      {{{"type", "type"}, {"text", ""}}, {}},
      {{{"type", "wait"}, {"ms", 0}}, {}},
  };
  for (const auto& c : cases) {
    test_support::TempDesktop fresh{"input-kind"};
    fresh.write("grants.json", {{"accessibility", true}});
    fresh.write("displays.json",
                {{"displays", {{{"id", 7}, {"x", -1440}, {"y", 0}, {"width", 1440}, {"height", 900}}}}});
    LiveInputService own{fresh.desktop()};
    EXPECT_EQ(runTask(context, own.run(InputRunArgs::read({{"display", 0}, {"actions", {c.action}}}))), Json({{"done", 1}}))
        << c.action;
    std::vector<Json> got;
    for (Json e : fresh.effects()) {
      e.erase("at");
      e.erase("effect");
      got.push_back(e);
    }
    EXPECT_EQ(got, c.events) << c.action;
    EXPECT_TRUE(own.held().empty());
    EXPECT_FALSE(own.running());
  }
}

TEST_F(InputServiceTest, DragPostsTwentyStepsToTheEndPoint) {
  run({{{"type", "drag"}, {"x", 0}, {"y", 0}, {"to_x", 100}, {"to_y", 40}}}, 1);
  auto events = posted();
  ASSERT_EQ(events.size(), 22u);
  EXPECT_EQ(events[0], mouse("leftMouseDown", 0, 0, 0, 1));
  EXPECT_EQ(events[1], mouse("leftMouseDragged", 5, 2, 0, 1));
  EXPECT_EQ(events[20], mouse("leftMouseDragged", 100, 40, 0, 1));
  EXPECT_EQ(events[21], mouse("leftMouseUp", 100, 40, 0, 1));
}

TEST_F(InputServiceTest, RefusesBeforePostingAnything) {
  const Json click = Json::array({{{"type", "click"}, {"x", 1}, {"y", 1}}});
  EXPECT_EQ(failure({{"display", 2}, {"actions", click}}),
            HelperFailure::badInput());  // = number of displays
  EXPECT_EQ(failure({{"display", 1}, {"actions", {{{"type", "click"}, {"x", 800}, {"y", 1}}}}}),
            HelperFailure::badInput());
  EXPECT_EQ(run(click, 0), Json({{"done", 1}}));

  // A screen without a display number has no bounds: no point lies on it.
  desk.write("displays.json", {{"displays", {{{"x", 0}, {"y", 0}, {"width", 800}, {"height", 600}}}}});
  EXPECT_EQ(failure({{"display", 0}, {"actions", click}}), HelperFailure::badInput());

  desk.write("grants.json", {{"accessibility", false}});
  EXPECT_EQ(failure({{"display", 0}, {"actions", click}})->code(), "os_permission");
  EXPECT_EQ(posted().size(), 2u);
}

TEST_F(InputServiceTest, ReleaseStopsARunAtItsNextCheck) {
  std::optional<HelperFailure> second, first;
  auto start = [&](std::optional<HelperFailure>& out, Json actions) {
    asio::co_spawn(context, service.run(InputRunArgs::read({{"display", 0}, {"actions", actions}})),
                   [&out](std::exception_ptr e, Json) {
                     try {
                       if (e) std::rethrow_exception(e);
                     } catch (const HelperFailure& f) {
                       out = f;
                     }
                   });
  };
  start(first, {{{"type", "double_click"}, {"x", 5}, {"y", 5}}, {{"type", "click"}, {"x", 5}, {"y", 5}}});
  // Run until the first click is posted and the 80 ms wait has begun.
  while (posted().size() < 2) context.run_one();
  EXPECT_TRUE(service.running());
  start(second, {{{"type", "click"}, {"x", 5}, {"y", 5}}});
  context.poll();
  EXPECT_EQ(second, HelperFailure("busy", "Another input operation is running."));

  EXPECT_EQ(service.release(), Json({{"released", 0}}));  // the first click is complete
  context.run();
  EXPECT_EQ(first, HelperFailure("stopped", "Stopped on this computer."));
  EXPECT_EQ(posted().size(), 2u);
  EXPECT_FALSE(service.running());
  EXPECT_EQ(service.generation(), 2);  // the release and the run's own clean-up
}

TEST_F(InputServiceTest, TypingYieldsBeforeTheFirstAndEvery32ndCharacter) {
  // A probe that runs whenever the run lets other main-thread work in notes how many events were
  // posted by then, until the whole text is posted.
  std::set<std::size_t> seen;
  std::function<void()> probe = [&] {
    std::size_t count = posted().size();
    seen.insert(count);
    if (count < 130) asio::post(context, probe);
  };
  asio::co_spawn(
      context,
      service.run(InputRunArgs::read({{"display", 0}, {"actions", {{{"type", "type"}, {"text", std::string(65, 'x')}}}}})),
      asio::detached);
  asio::post(context, probe);
  context.run();
  // Before the 1st, the 33rd and the 65th character; then the pause after the action.
  EXPECT_EQ(seen, (std::set<std::size_t>{0, 64, 128, 130}));
}

TEST_F(InputServiceTest, AFailedKeyDownLetsGoOfTheHeldKeysFirst) {
  desk.write("input.json", {{"failEvents", {{"nth", 3}}}});
  auto failed = failure({{"display", 0}, {"actions", {{{"type", "key"}, {"keys", {"cmd", "shift", "4"}}}}}});
  EXPECT_EQ(failed, HelperFailure("helper_failed", "A keyboard or mouse event could not be created."));
  EXPECT_EQ(posted(), (std::vector<Json>{key(55, true, 0x120000, 1), key(56, true, 0x120000, 1),
                                         key(56, false, 0, 2), key(55, false, 0, 3)}));
  EXPECT_FALSE(service.running());

  // Every keyboard event failing: typing fails at once, nothing held; the next run starts at once.
  desk.write("input.json", {{"failEvents", {{"keyboard", true}}}});
  EXPECT_EQ(failure({{"display", 0}, {"actions", {{{"type", "type"}, {"text", "ab"}}}}})->code(),
            "helper_failed");
  EXPECT_EQ(run({{{"type", "click"}, {"x", 1}, {"y", 1}}}), Json({{"done", 1}}));
}

TEST_F(InputServiceTest, AFailedMouseUpLeavesTheButtonForTheCleanUp) {
  desk.write("input.json", {{"failEvents", {{"nth", 2}}}});
  EXPECT_EQ(failure({{"display", 1}, {"actions", {{{"type", "click"}, {"x", 3}, {"y", 4}}}}})->code(),
            "helper_failed");
  // The clean-up's mouse-up comes from a fresh source at the held point.
  EXPECT_EQ(posted(),
            (std::vector<Json>{mouse("leftMouseDown", 3, 4, 0, 1), mouse("leftMouseUp", 3, 4, 0, 0, 2)}));
  EXPECT_TRUE(service.held().empty());
}

TEST_F(InputServiceTest, IdleIsTheMostRecentOfTheTenReadings) {
  const double now =
      std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
  struct Case {
    Json lastInput;
    double low, high;
  };
  const std::vector<Case> cases = {
      {Json::object(), 0, 0},                                                 // nothing seen: not finite
      {{{"default", now - 50'000}, {"scrollWheel", now - 4'000}}, 3.9, 4.5},  // the least of the ten
      {{{"default", now - 50'000}, {"leftMouseUp", now - 1'000}}, 49.9, 51},  // mouse-up is not one of them
      {{{"default", now - 50'000}, {"keyDown", now + 10'000}}, -10.1, -9.5},  // negative passes through
      {{{"default", "nan"}}, 0, 0},
  };
  for (const auto& c : cases) {
    desk.write("input.json", {{"lastInput", c.lastInput}, {"secureInput", true}});
    Json idle = service.idle();
    EXPECT_GE(idle["seconds"].get<double>(), c.low) << c.lastInput;
    EXPECT_LE(idle["seconds"].get<double>(), c.high) << c.lastInput;
    EXPECT_EQ(idle["secureInput"], true);
  }
}

}  // namespace
}  // namespace vantle
