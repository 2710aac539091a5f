/*
 * Checks how a requested profile and page become Chrome's command-line arguments, and how the keys
 * posted to a sheet convert to and from their raw text.
 */
#include "chrome/chrome_switch_system.h"

#include <gtest/gtest.h>

namespace vantle {
namespace {

using Arguments = std::vector<std::string>;

TEST(ChromeSwitchSystemTest, StartArguments) {
  struct Case {
    std::optional<std::string> profile, page;
    Arguments want;
  };
  // An absent part adds no argument at all. A profile with a space stays one unquoted argument.
  const Case cases[] = {
      {std::nullopt, std::nullopt, {}},
      {"Default", std::nullopt, {"--profile-directory=Default"}},
      {std::nullopt, "https://example.com/", {"--new-window", "https://example.com/"}},
      {"Profile 2",
       "chrome://extensions/",
       {"--profile-directory=Profile 2", "--new-window", "chrome://extensions/"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ChromeSwitch::startArguments(c.profile, c.page), c.want);
}

TEST(ChromeSwitchSystemTest, SheetKeysByTheirRawText) {
  EXPECT_EQ(sheetKey("Command-Shift-G"), SheetKey::goTo);
  EXPECT_EQ(sheetKey("Return"), SheetKey::confirm);
  // The match is case-sensitive, and unknown text gives no key.
  EXPECT_EQ(sheetKey("return"), std::nullopt);
  EXPECT_EQ(sheetKey(""), std::nullopt);
  EXPECT_EQ(rawValue(SheetKey::goTo), "Command-Shift-G");
}

}  // namespace
}  // namespace vantle
