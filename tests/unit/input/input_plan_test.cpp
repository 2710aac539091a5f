#include "input/input_plan.h"

#include <gtest/gtest.h>

#include "core/helper_failure.h"
#include "input/keyboard.h"

namespace vantle {
namespace {

const ScreenRect kDisplay{0, 0, 1440, 900};

std::vector<InputCommand> only(const Json& action, ScreenRect bounds = kDisplay) {
  InputPlan plan(readInputActions({{"actions", Json::array({action})}}), bounds);
  EXPECT_EQ(plan.actions().size(), 1u);
  return plan.actions().at(0);
}

bool refused(const Json& args, ScreenRect bounds = kDisplay) {
  try {
    InputPlan plan(readInputActions(args), bounds);
    return false;
  } catch (const HelperFailure& f) {
    EXPECT_EQ(f, HelperFailure::badInput());
    return true;
  }
}

bool refusedAction(const Json& action, ScreenRect bounds = kDisplay) {
  return refused({{"actions", Json::array({action})}}, bounds);
}

std::vector<InputCommand> one(InputCommand c) {
  return {std::move(c)};
}

MouseCommand m(MouseEvent type, double x, double y, MouseButton button, int64_t clicks) {
  return {type, {x, y}, button, clicks};
}

TEST(InputPlan, ActionListCounts) {
  Json wait = {{"type", "wait"}, {"ms", 0}};
  EXPECT_FALSE(refused({{"actions", std::vector<Json>(20, wait)}}));
  EXPECT_TRUE(refused({{"actions", std::vector<Json>(21, wait)}}));
  EXPECT_TRUE(refused({{"actions", Json::array()}}));
  EXPECT_TRUE(refused({{"actions", Json::array({wait, 5})}}));
  EXPECT_TRUE(refused({{"actions", wait}}));
  EXPECT_TRUE(refused(Json::object()));
}

TEST(InputPlan, PointsAreStrictlyInsideTheDisplay) {
  struct Case {
    double x, y;
    bool ok;
  };
  for (const auto& c : {Case{1439.5, 0, true}, Case{1440, 0, false}, Case{-0.1, 0, false},
                        Case{0, 899.9, true}, Case{0, 900, false}}) {
    EXPECT_EQ(!refusedAction({{"type", "move"}, {"x", c.x}, {"y", c.y}}), c.ok) << c.x << "," << c.y;
  }
  // A display left of the main one: points become global by adding its origin.
  auto moved = only({{"type", "move"}, {"x", 10}, {"y", 20}}, {-1440, 0, 1440, 900});
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(std::get<MouseCommand>(moved[0]), m(MouseEvent::mouseMoved, -1430, 20, MouseButton::left, 0));
}

TEST(InputPlan, MouseActions) {
  const auto L = MouseButton::left;
  using E = MouseEvent;
  std::vector<InputCommand> click = {m(E::leftMouseDown, 5, 5, L, 1), m(E::leftMouseUp, 5, 5, L, 1)};
  EXPECT_EQ(only({{"type", "click"}, {"x", 5}, {"y", 5}}), click);
  std::vector<InputCommand> doubled = {m(E::leftMouseDown, 5, 5, L, 1), m(E::leftMouseUp, 5, 5, L, 1),
                                       WaitCommand{80}, m(E::leftMouseDown, 5, 5, L, 2),
                                       m(E::leftMouseUp, 5, 5, L, 2)};
  EXPECT_EQ(only({{"type", "double_click"}, {"x", 5}, {"y", 5}}), doubled);
  std::vector<InputCommand> right = {m(E::rightMouseDown, 5, 5, MouseButton::right, 1),
                                     m(E::rightMouseUp, 5, 5, MouseButton::right, 1)};
  EXPECT_EQ(only({{"type", "right_click"}, {"x", 5}, {"y", 5}}), right);
  EXPECT_TRUE(refusedAction({{"type", "right_click"}, {"y", 5}}));
  EXPECT_TRUE(refusedAction({{"type", "click"}, {"x", true}, {"y", 5}}));
  EXPECT_TRUE(refusedAction({{"type", "Click"}, {"x", 5}, {"y", 5}}));
  EXPECT_TRUE(refusedAction({{"type", "jump"}}));
  EXPECT_TRUE(refusedAction({{"x", 5}, {"y", 5}}));
}

TEST(InputPlan, DragInTwentySteps) {
  auto drag = only({{"type", "drag"}, {"x", 0}, {"y", 0}, {"to_x", 100}, {"to_y", 40}});
  ASSERT_EQ(drag.size(), 22u);
  EXPECT_EQ(std::get<MouseCommand>(drag[0]), m(MouseEvent::leftMouseDown, 0, 0, MouseButton::left, 1));
  for (int k = 1; k <= 20; ++k) {
    const auto& step = std::get<MouseCommand>(drag[k]);
    EXPECT_EQ(step.type, MouseEvent::leftMouseDragged);
    EXPECT_EQ(step.clickState, 1);
    EXPECT_DOUBLE_EQ(step.point.x, 5.0 * k);  // k / 20 in double precision: within an ulp
    EXPECT_DOUBLE_EQ(step.point.y, 2.0 * k);
  }
  EXPECT_EQ(std::get<MouseCommand>(drag[21]), m(MouseEvent::leftMouseUp, 100, 40, MouseButton::left, 1));
  EXPECT_TRUE(refusedAction({{"type", "drag"}, {"x", 0}, {"y", 0}, {"to_x", 1440}, {"to_y", 40}}));
  EXPECT_TRUE(refusedAction({{"type", "drag"}, {"x", 0}, {"y", 0}, {"to_x", 10}}));
}

TEST(InputPlan, KeysAreCaselessAndCarryModifierFlags) {
  EXPECT_EQ(only({{"type", "key"}, {"keys", {"CMD", "Shift", "4"}}}),
            one(KeysCommand{{55, 56, 21}, 0x120000}));
  EXPECT_EQ(only({{"type", "key"}, {"keys", {"capslock"}}}), one(KeysCommand{{57}, 0}));
  EXPECT_EQ(only({{"type", "key"}, {"keys", {"a", "a"}}}), one(KeysCommand{{0, 0}, 0}));
  EXPECT_EQ(only({{"type", "key"}, {"keys", {"ctrl", "option", "fn", "\\", "`"}}}),
            one(KeysCommand{{59, 58, 63, 42, 50}, 0x40000 | 0x80000 | 0x800000}));
  EXPECT_TRUE(refusedAction({{"type", "key"}, {"keys", {"f20"}}}));
  EXPECT_TRUE(refusedAction({{"type", "key"}, {"keys", Json::array()}}));
  EXPECT_TRUE(refusedAction({{"type", "key"}, {"keys", {"a", "b", "c", "d", "e", "f", "g"}}}));
  EXPECT_TRUE(refusedAction({{"type", "key"}, {"keys", {"a", 1}}}));
  EXPECT_TRUE(refusedAction({{"type", "key"}}));
}

TEST(Keyboard, TableHas92NamesAndSharedCodes) {
  const auto& keys = Keyboard::keys();
  EXPECT_EQ(keys.size(), 92u);
  EXPECT_EQ(keys.at("delete"), keys.at("forwarddelete"));
  EXPECT_EQ(keys.at("delete"), 117);
  EXPECT_EQ(keys.at("backspace"), 51);
  EXPECT_EQ(keys.at("enter"), keys.at("return"));
  EXPECT_EQ(keys.at("f17"), 64);
  EXPECT_FALSE(keys.contains("f20"));
  EXPECT_EQ(Keyboard::flags(55), Keyboard::kCommand);
  EXPECT_EQ(Keyboard::flags(57), 0u);
  EXPECT_EQ(Keyboard::flags(0), 0u);
}

TEST(InputPlan, ScrollTypeAndWait) {
  EXPECT_EQ(only({{"type", "scroll"}}), one(ScrollCommand{0, 0}));
  EXPECT_EQ(only({{"type", "scroll"}, {"dx", -10000}, {"dy", 3}}), one(ScrollCommand{-10000, 3}));
  EXPECT_TRUE(refusedAction({{"type", "scroll"}, {"dx", 10001}}));
  EXPECT_TRUE(refusedAction({{"type", "scroll"}, {"dy", 1.5}}));
  EXPECT_EQ(only({{"type", "type"}, {"text", ""}}), one(TextCommand{""}));
  EXPECT_FALSE(refusedAction({{"type", "type"}, {"text", std::string(5000, 'a')}}));
  EXPECT_TRUE(refusedAction({{"type", "type"}, {"text", std::string(5001, 'a')}}));
  EXPECT_TRUE(refusedAction({{"type", "type"}}));
  EXPECT_EQ(only({{"type", "wait"}, {"ms", 0}}), one(WaitCommand{0}));
  EXPECT_TRUE(refusedAction({{"type", "wait"}}));
  EXPECT_TRUE(refusedAction({{"type", "wait"}, {"ms", 10001}}));
}

TEST(InputPlan, SchemaBoundsAdmitEveryPointOfTheShape) {
  EXPECT_FALSE(refusedAction({{"type", "move"}, {"x", 20000}, {"y", 20000}}, {0, 0, 20001, 20001}));
}

}  // namespace
}  // namespace vantle
