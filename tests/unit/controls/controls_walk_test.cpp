// The control walk on fake trees with a manual clock.
#include "controls/controls_walk.h"

#include <gtest/gtest.h>

#include "controls/controls.h"
#include "fake_controls.h"

namespace vantle {
namespace {

using controls_test::FakeNode;
using controls_test::ManualTime;
using controls_test::node;

// Each test builds a tree under `app`, walks it with `run` and checks the entries, the cut flag or
// the status. The clock stands still unless a fake element moves it, so time runs out only where a
// test says so.
class ControlsWalkTest : public ::testing::Test {
 protected:
  // The deadline is taken from the manual clock at the call, so a second run in one test gets a
  // fresh eight seconds.
  std::pair<ControlsRead, ControlStatus> run(int maxLines = 300, int maxNodes = 6000) {
    ControlsWalk walk{maxLines, maxNodes, time.now() + std::chrono::seconds(8), time.function()};
    return walk.run(*app);
  }

  std::shared_ptr<FakeNode> window(const std::string& title = "Main") {
    auto w = node("AXWindow", title, "AXStandardWindow");
    app->wins.push_back(w);
    return w;
  }

  // Two spaces for each level. A fixed "R" stands where an entry keeps its node, so a test sees
  // which lines get a reference without depending on numbers.
  static std::vector<std::string> lines(const ControlsRead& read) {
    std::vector<std::string> out;
    for (const auto& e : read.entries)
      out.push_back(std::string(2 * e.indent, ' ') +
                    Controls::line(e.facts, e.node ? std::optional<std::string>("R") : std::nullopt));
    return out;
  }

  ManualTime time;
  std::shared_ptr<FakeNode> app = node("AXApplication", "App");
};

TEST_F(ControlsWalkTest, LinesIndentationAndReferences) {
  auto w = window();
  auto group = w->add(node("AXGroup"));  // unnamed: no line, children keep the indentation
  group->add(node("AXButton", "OK"));
  auto named = w->add(node("AXGroup", "Tools"));
  named->actionNames = {"AXPress"};
  auto text = named->add(node("AXStaticText"));
  text->state().value = "Saved";
  named->add(node("AXStaticText"))->state().value = " \n";                 // blank: no line
  w->add(node("AXScrollArea"));                                            // unnamed quiet: no line
  w->add(node("AXWebArea"));                                               // unnamed web area: a line
  w->add(node("AXMenuBar", "Menus"))->add(node("AXMenuBarItem", "File"));  // never walked

  auto [read, status] = run();
  EXPECT_EQ(status, ControlStatus::ok);
  EXPECT_FALSE(read.truncated);
  EXPECT_EQ(lines(read),
            (std::vector<std::string>{"window \"Main\"", "  button R \"OK\"", "  group R \"Tools\"",
                                      "    text \"Saved\"", "  web area"}));
  EXPECT_EQ(text->actionReads, 0);  // unnamed static text: its actions are never read
}

// The window has indent 0 and g0 has 1, so g11 is entry 12 with indent 12. g12 and g13 would have
// 13 and 14 but stay at 12.
TEST_F(ControlsWalkTest, IndentStopsAt12) {
  auto parent = window();
  for (int i = 0; i < 14; ++i) parent = parent->add(node("AXGroup", "g" + std::to_string(i)));
  auto [read, status] = run();
  ASSERT_EQ(read.entries.size(), 15u);
  EXPECT_EQ(read.entries[12].indent, 12);
  EXPECT_EQ(read.entries[14].indent, 12);
}

// The 62 elements stay below both limits, so d60 and d61 are missing because of their depth alone,
// and that does not count as a cut.
TEST_F(ControlsWalkTest, DepthAbove59IsLeftOutWithoutTruncating) {
  auto parent = window();
  for (int depth = 1; depth <= 61; ++depth)
    parent = parent->add(node("AXButton", "d" + std::to_string(depth)));
  auto [read, status] = run(1000);
  EXPECT_EQ(read.entries.size(), 60u);  // depths 0 to 59
  EXPECT_EQ(Controls::name(read.entries.back().facts), "d59");
  EXPECT_FALSE(read.truncated);
}

// Two lines fill the limit of 2 without a cut. Only when b is left over does the second run report
// one.
TEST_F(ControlsWalkTest, MaxLinesExactlyReachedIsNotTruncated) {
  auto w = window();
  w->add(node("AXButton", "a"));
  auto [read, status] = run(2);
  EXPECT_EQ(read.entries.size(), 2u);
  EXPECT_FALSE(read.truncated);
  w->add(node("AXButton", "b"));
  auto [more, status2] = run(2);
  EXPECT_EQ(more.entries.size(), 2u);
  EXPECT_TRUE(more.truncated);
}

// Unnamed groups give no lines, so only the node limit can act. The window and five groups are six
// nodes: a limit of 4 cuts, a limit of 6 just fits.
TEST_F(ControlsWalkTest, MaxNodesTruncates) {
  auto w = window();
  for (int i = 0; i < 5; ++i) w->add(node("AXGroup"));
  auto [read, status] = run(300, 4);
  EXPECT_TRUE(read.truncated);
  auto [all, status2] = run(300, 6);
  EXPECT_FALSE(all.truncated);
}

TEST_F(ControlsWalkTest, TwoThousandChildrenAreWalkedAndOneMoreTruncates) {
  auto w = window();
  for (int i = 0; i < 2000; ++i) w->add(node("AXButton", "b"));
  auto [read, status] = run(5000, 15000);
  EXPECT_EQ(read.entries.size(), 2001u);
  EXPECT_FALSE(read.truncated);
  // Child 2001: the cut has to come before its facts are read.
  auto extra = w->add(node("AXButton", "last"));
  auto [cut, status2] = run(5000, 15000);
  EXPECT_EQ(cut.entries.size(), 2001u);
  EXPECT_TRUE(cut.truncated);
  EXPECT_EQ(extra->factsReads, 0);
}

// b0 is read from second 0 to 1 and b7 from 7 to 8. b7 is kept although its read ends at the
// deadline, because the time is checked before a read and not after it.
TEST_F(ControlsWalkTest, DeadlineStopsTheWalkBeforeTheNextElement) {
  auto w = window();
  std::vector<std::shared_ptr<FakeNode>> buttons;
  for (int i = 0; i < 10; ++i) {
    auto b = w->add(node("AXButton", "b" + std::to_string(i)));
    b->time = &time;
    b->readCost = std::chrono::seconds(1);  // each read takes a second of the eight
    buttons.push_back(b);
  }
  auto [read, status] = run();
  EXPECT_TRUE(read.truncated);
  EXPECT_EQ(read.entries.size(), 9u);  // the window and b0..b7; b8 starts at the deadline
  EXPECT_EQ(buttons[8]->factsReads, 0);
}

// Entries 0 to 3 are the dialog, its text, the sheet and the secure field. The first two are met
// before the secure field, so the mark must reach back to them.
TEST_F(ControlsWalkTest, PasswordSheetMarksTheSheetAndItsDialog) {
  auto dialog = node("AXWindow", "Sign In", "AXDialog");
  app->wins.push_back(dialog);
  dialog->add(node("AXStaticText", "Account"));
  auto sheet = dialog->add(node("AXSheet", "Password"));
  sheet->add(node("AXTextField", "", "AXSecureTextField"));
  auto plain = window("Plain");
  plain->add(node("AXTextField", "", "AXSecureTextField"));
  auto [read, status] = run();
  EXPECT_TRUE(read.passwordSheet);
  ASSERT_EQ(read.entries.size(), 6u);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(read.entries[i].inPasswordSheet) << i;
  EXPECT_FALSE(read.entries[4].inPasswordSheet);  // a secure field in an ordinary window
  EXPECT_FALSE(read.entries[5].inPasswordSheet);
}

TEST_F(ControlsWalkTest, SecureFieldInAnOrdinaryWindowSetsNothing) {
  window()->add(node("AXTextField", "", "AXSecureTextField"));
  auto [read, status] = run();
  EXPECT_FALSE(read.passwordSheet);
  for (const auto& e : read.entries) EXPECT_FALSE(e.inPasswordSheet);
}

// Reading "one" takes nine seconds, past the deadline at eight, so "one" keeps its line and "two"
// is not read. The sheet and "one" are marked; "before" lies outside the sheet.
TEST_F(ControlsWalkTest, SheetCutShortMarksItsLinesUnfinished) {
  auto w = window();
  w->add(node("AXButton", "before"));
  auto sheet = w->add(node("AXSheet", "Export"));
  auto first = sheet->add(node("AXButton", "one"));
  first->time = &time;
  first->readCost = std::chrono::seconds(9);
  sheet->add(node("AXButton", "two"));
  auto [read, status] = run();
  EXPECT_TRUE(read.truncated);
  ASSERT_EQ(read.entries.size(), 4u);
  EXPECT_FALSE(read.entries[1].inUnfinishedSheet);
  EXPECT_TRUE(read.entries[2].inUnfinishedSheet);
  EXPECT_TRUE(read.entries[3].inUnfinishedSheet);
}

// The button inside would read well, but nothing below a failed element is listed. The walk goes
// on with the next sibling.
TEST_F(ControlsWalkTest, UnreadableElementsAreLeftOutWithTheirSubtree) {
  auto w = window();
  auto gone = w->add(node("AXGroup", "Gone"));
  gone->status = ControlStatus::stale;
  gone->add(node("AXButton", "inside"));
  w->add(node("AXButton", "after"));
  auto [read, status] = run();
  EXPECT_EQ(lines(read), (std::vector<std::string>{"window \"Main\"", "  button R \"after\""}));
}

// An empty result can mean an app without windows or one that does not answer; the status of the
// app element itself tells them apart.
TEST_F(ControlsWalkTest, WithoutWindowsTheAppsOwnStatus) {
  auto [read, status] = run();
  EXPECT_EQ(status, ControlStatus::ok);
  EXPECT_TRUE(read.entries.empty());
  app->status = ControlStatus::unanswered;
  auto [none, status2] = run();
  EXPECT_EQ(status2, ControlStatus::unanswered);
}

}  // namespace
}  // namespace vantle
