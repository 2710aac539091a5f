#include "chrome/chrome_switch_notes.h"

#include <gtest/gtest.h>

#include <fstream>

#include "temp_folder.h"

namespace vantle {
namespace {

using Notes = std::vector<ChromeSwitchNote>;

TEST(ChromeSwitchNotesTest, ReadsTheStoredFormLeniently) {
  const struct {
    Json stored;
    Notes notes;
  } cases[] = {
      {Json::array({"812:640"}), {{812, 640}}},
      {Json::array({"812::640", ":1:2:"}), {{812, 640}, {1, 2}}},
      {Json::array({"7:8:9", "7", "a:b", "1:x:2"}), {{1, 2}}},
      {Json::array({"+5:-6"}), {{5, -6}}},
      {Json::array({"9223372036854775807:1", "9223372036854775808:1"}), {{INT64_MAX, 1}}},
      {Json::array({"1:2", 3}), {}},  // one non-string discards the whole array
      {Json::array({"1: 2"}), {}},
      {Json("1:2"), {}},
      {Json::object(), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(notesFromStored(c.stored), c.notes) << c.stored.dump();
}

TEST(ChromeSwitchNotesTest, DefaultsNotesKeepTheListUnderItsKey) {
  test_support::TempFolder temp("chrome-notes");
  platform::UserDefaults defaults(temp.path(), "ai.test");
  DefaultsNotes notes(defaults);
  EXPECT_TRUE(notes.owned().empty());

  notes.setOwned({{812, 640}, {9, 10}});
  EXPECT_EQ(defaults.value("chromeSwitch.owned"), Json::array({"812:640", "9:10"}));
  EXPECT_EQ(DefaultsNotes(defaults).owned(), (Notes{{812, 640}, {9, 10}}));

  notes.setOwned({});
  EXPECT_FALSE(defaults.value("chromeSwitch.owned"));

  // Odd values written by hand.
  defaults.set("chromeSwitch.owned", Json::array({1}));
  EXPECT_TRUE(notes.owned().empty());
  defaults.set("chromeSwitch.owned", Json::array({"3:4", "x", "5::6"}));
  EXPECT_EQ(notes.owned(), (Notes{{3, 4}, {5, 6}}));
  std::ofstream(defaults.path()) << "not json";
  EXPECT_TRUE(notes.owned().empty());
}

}  // namespace
}  // namespace vantle
