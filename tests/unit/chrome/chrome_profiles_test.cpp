#include "chrome/chrome_profiles.h"

#include <gtest/gtest.h>

#include "fake_chrome.h"

namespace vantle {
namespace {

using namespace chrome_test;

std::shared_ptr<FakeNode> item(std::string title, bool profile = true, bool marked = false) {
  auto i = node("AXMenuItem", std::move(title));
  if (profile) i->web["AXIdentifier"] = "switchToProfileFromMenu:";
  if (marked) i->web["AXMenuItemMarkChar"] = "✓";
  return i;
}

// An app whose menu bar holds a File menu and a Profiles menu with `items`.
std::shared_ptr<FakeNode> appWithMenu(std::vector<std::shared_ptr<FakeNode>> items) {
  auto app = node("AXApplication");
  app->bar = node("AXMenuBar");
  app->bar->add(node("AXMenuBarItem", "File"))->add(node("AXMenu"))->add(item("New Window", false));
  auto menu = app->bar->add(node("AXMenuBarItem", "Profiles"))->add(node("AXMenu"));
  menu->kids = std::move(items);
  return app;
}

TEST(ChromeProfilesTest, ReadsProfileItemsAndTheMarkedOne) {
  auto app = appWithMenu(
      {item("Work"), item("Home", true, true), item(""), item("Edit Profiles…", false), item("Guest")});
  auto [names, current] = ChromeSwitch::profilesInMenu(*app);
  EXPECT_EQ(names, (std::vector<std::string>{"Work", "Home", "Guest"}));
  EXPECT_EQ(current, "Home");
}

TEST(ChromeProfilesTest, RecognisesTheMenuOnlyByItsFirstItem) {
  auto [names, current] = ChromeSwitch::profilesInMenu(*appWithMenu({item("-", false), item("Work")}));
  EXPECT_TRUE(names.empty());
  EXPECT_FALSE(current);
  EXPECT_TRUE(ChromeSwitch::profilesInMenu(*node("AXApplication")).first.empty());

  std::vector<std::shared_ptr<FakeNode>> many;
  for (int i = 0; i < 60; ++i) many.push_back(item("P" + std::to_string(i)));
  EXPECT_EQ(ChromeSwitch::profileItems(*appWithMenu(many)).size(), 50u);
}

TEST(ChromeProfilesTest, WindowTitlesAreBounded) {
  auto app = node("AXApplication");
  app->wins.push_back(node("AXWindow", std::string(1500, 'x')));
  app->wins.push_back(node("AXWindow", ""));
  for (int i = 0; i < 148; ++i) app->wins.push_back(node("AXWindow", "w" + std::to_string(i)));
  auto titles = ChromeSwitch::windowTitles(*app);
  ASSERT_EQ(titles.size(), 99u);  // 100 read, one without a title
  EXPECT_EQ(titles[0], std::string(1000, 'x'));
  EXPECT_EQ(titles.back(), "w97");
}

TEST(ChromeProfilesTest, ProfileFolderNames) {
  using namespace std::string_literals;
  for (std::string ok : {"Default"s, "Profile 1"s, "..."s, std::string(64, 'a'), "é"s}) {
    EXPECT_TRUE(ChromeSwitch::isProfileFolder(ok)) << ok;
  }
  for (std::string bad : {""s, "."s, ".."s, "a/b"s, "a\\b"s, "a\0b"s, std::string(65, 'a'),
                          "a/\u0301"s /* a slash under a combining mark */}) {
    EXPECT_FALSE(ChromeSwitch::isProfileFolder(bad)) << bad;
  }
}

}  // namespace
}  // namespace vantle
