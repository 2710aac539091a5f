// The folder windows' panel services: listed for their app while their sheet is shown, driven by
// the keys posted to them, going only to real folders; and reactions that name elements.
#include "platform/panel_services.h"

#include <filesystem>

#include "manual_desktop.h"
#include "platform/ax.h"

namespace vantle::platform {
namespace {

constexpr int32_t kChrome = kFirstSimulatedPid;
constexpr int32_t kPanel = kFirstSimulatedPid + 100;

class PanelsTest : public TempDesktopTest {
 protected:
  PanelsTest() {
    write("grants.json", {{"accessibility", true}});
    Json tree = {
        {"id", "chrome"},
        {"children",
         {{{"id", "w1"}, {"role", "AXWindow"}},
          {{"id", "w2"}, {"role", "AXWindow"}, {"hidden", true}},
          {{"id", "open"},
           {"role", "AXButton"},
           {"actions", {"AXPress"}},
           {"reactions",
            {{"AXPress",
              {{{"show", "panel"}},
               {{"show", "w2"}},
               {{"set", {{"AXMainWindow", {{"ref", "w2"}}}}}, {"target", "chrome"}}}}}}},
          {{"id", "panel"},
           {"role", "AXSheet"},
           {"hidden", true},
           {"children",
            {{{"id", "popup"}, {"role", "AXPopUpButton"}, {"value", "Downloads"}},
             {{"id", "field"}, {"role", "AXTextField"}, {"hidden", true}, {"settable", {"AXValue"}}}}}}}}};
    write("apps.json", {{"running", {{{"pid", kChrome}, {"ax", tree}}}}});
    write("panels.json",
          {{"panels",
            {{{"pid", kPanel}, {"for", kChrome}, {"sheet", "panel"}, {"field", "field"}, {"shows", "popup"}},
             {{"pid", kPanel + 1}, {"for", kChrome + 1}}}}});
  }
  AXValue read(const std::string& id, const char* attribute) {
    AXValue value;
    AXElement(*desktop_, kChrome, "#" + id).copyAttribute(attribute, value);
    return value;
  }
  std::string text(const std::string& id) {
    const AXValue value = read(id, "AXValue");
    const std::string* held = value.as<std::string>();
    return held ? *held : "";
  }
  bool shown(const std::string& id) { return !read(id, "AXRole").empty(); }
  void press(const std::string& id) { AXElement(*desktop_, kChrome, "#" + id).performAction("AXPress"); }
};

TEST_F(PanelsTest, AServiceRunsWhileItsSheetIsShown) {
  EXPECT_TRUE(panelServices(*desktop_, kChrome).empty());
  press("open");
  EXPECT_EQ(panelServices(*desktop_, kChrome), (std::set<int32_t>{kPanel}));
  EXPECT_EQ(panelServices(*desktop_, kChrome + 1), (std::set<int32_t>{kPanel + 1}));  // no sheet: always
  // A reaction's {"ref"} value names the element.
  const AXValue main = read("chrome", "AXMainWindow");
  auto window = main.as<std::shared_ptr<AXElement>>();
  ASSERT_TRUE(window && *window);
  EXPECT_EQ((*window)->key(), "#w2");
}

TEST_F(PanelsTest, KeysOpenTheFieldAndGoOnlyToRealFolders) {
  press("open");
  postKeyTo(*desktop_, kPanel + 7, "Command-Shift-G");  // another process: nothing opens
  EXPECT_FALSE(shown("field"));
  postKeyTo(*desktop_, kPanel, "Command-Shift-G");
  ASSERT_TRUE(shown("field"));

  const std::string missing = root_ + "/no-such-folder";
  AXElement(*desktop_, kChrome, "#field").setAttribute("AXValue", AXValue{missing});
  postKeyTo(*desktop_, kPanel, "Return");
  EXPECT_TRUE(shown("field"));  // a path the panel cannot go to leaves the field open
  EXPECT_EQ(text("popup"), "Downloads");

  const std::string folder = root_ + "/my extension";
  std::filesystem::create_directory(folder);
  AXElement(*desktop_, kChrome, "#field").setAttribute("AXValue", AXValue{folder + "/"});
  postKeyTo(*desktop_, kPanel, "Return");
  EXPECT_FALSE(shown("field"));
  EXPECT_EQ(text("popup"), "my extension");

  std::vector<Json> keys;
  for (const auto& effect : temp_.effects())
    if (effect.value("effect", "") == "key") keys.push_back({effect["pid"], effect["key"]});
  EXPECT_EQ(keys, (std::vector<Json>{{kPanel + 7, "Command-Shift-G"},
                                     {kPanel, "Command-Shift-G"},
                                     {kPanel, "Return"},
                                     {kPanel, "Return"}}));
}

}  // namespace
}  // namespace vantle::platform
