// Each state file is read by its one owner, so every question about it gets the same answer.
#include <gtest/gtest.h>

#include "platform/processes.h"
#include "platform/window_info.h"
#include "temp_desktop.h"

namespace vantle::platform {
namespace {

constexpr int32_t kAgent = kFirstSimulatedPid + 95;

// The owner's name the window list gives a window of `pid`; none when it gives none.
std::optional<Json> ownerNameInWindowList(Desktop& desktop, int32_t pid) {
  auto list = onScreenWindowInfo(desktop);
  if (!list) return std::nullopt;
  for (const auto& window : *list)
    if (window.value("kCGWindowOwnerPID", Json()) == pid && window.contains("kCGWindowOwnerName"))
      return window["kCGWindowOwnerName"];
  return std::nullopt;
}

TEST(StateOwners, TheProcessTableAndTheWindowListNameAProcessAlike) {
  test_support::TempDesktop temp("state-owners");
  temp.write("processes.json",
             {{"processes",
               {{{"pid", kAgent}, {"name", 7}},  // a name of the wrong type is ""
                {{"pid", kAgent}, {"name", "later"}},  // a repeated pid: the first entry holds
                {{"pid", static_cast<double>(kAgent + 1)}, {"name", "whole"}},  // 4194401.0 is whole
                {{"pid", kAgent + 2.5}, {"name", "fraction"}},
                {{"name", "no pid"}}}}});
  Json windows = Json::array();
  for (int32_t pid : {kAgent, kAgent + 1, kAgent + 2}) windows.push_back({{"pid", pid}, {"bounds", {0, 0, 5, 5}}});
  temp.write("apps.json", {{"windows", windows}});
  Desktop& desktop = temp.desktop();
  const struct {
    int32_t pid;
    std::optional<std::string> name;
  } cases[] = {{kAgent, ""}, {kAgent + 1, "whole"}, {kAgent + 2, std::nullopt}};
  for (const auto& c : cases) {
    EXPECT_EQ(processName(c.pid, desktop), c.name) << c.pid;
    EXPECT_EQ(ownerNameInWindowList(desktop, c.pid), c.name ? std::optional<Json>(*c.name) : std::nullopt)
        << c.pid;
  }
}

TEST(StateOwners, AWindowListSwitchOfTheWrongTypeTakesItsDefault) {
  test_support::TempDesktop temp("state-owners");
  for (const Json& value : {Json("yes"), Json(1), Json(nullptr)}) {
    temp.write("apps.json", {{"windowListUnavailable", value}, {"windows", {{{"pid", kAgent}}}}});
    std::optional<std::vector<Json>> list;
    EXPECT_NO_THROW(list = onScreenWindowInfo(temp.desktop())) << value;
    ASSERT_TRUE(list) << value;
    EXPECT_EQ(list->size(), 1u);
  }
  temp.write("apps.json", {{"windowListUnavailable", true}});
  EXPECT_FALSE(onScreenWindowInfo(temp.desktop()));
}

}  // namespace
}  // namespace vantle::platform
