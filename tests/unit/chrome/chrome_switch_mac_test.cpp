// The live Chrome bindings over a simulated desktop in a temporary folder: the screen-reader flag,
// the front app and activation, the signature checks handed in, and starting a program.
#include "chrome/chrome_switch_mac.h"

#include <gtest/gtest.h>

#include "controls/controls_mac.h"
#include "platform/program_start.h"
#include "temp_desktop.h"

namespace vantle {
namespace {

constexpr int32_t kChrome = 4194305;
constexpr int32_t kMail = 4194306;

class ChromeSwitchMacTest : public ::testing::Test {
 protected:
  void SetUp() override {
    temp.write("grants.json", {{"accessibility", true}});
    Json chrome = {
        {"pid", kChrome},
        {"name", "Google Chrome"},
        {"bundleId", "com.google.Chrome"},
        {"ax",
         {{"settable", {"AXEnhancedUserInterface"}}, {"attributes", {{"AXEnhancedUserInterface", false}}}}}};
    Json mail = {{"pid", kMail}, {"name", "Mail"}, {"bundleId", "com.apple.mail"}};
    temp.write("apps.json", {{"running", {chrome, mail}}, {"front", kMail}});
  }

  test_support::TempDesktop temp{"chrome-mac"};
  std::vector<int32_t> checked;
  ChromeSignature signature{[this](int32_t pid) {
                              checked.push_back(pid);
                              return pid == kChrome;
                            },
                            [](int32_t pid) -> std::optional<std::string> {
                              if (pid != kChrome) return std::nullopt;
                              return "/opt/chrome";
                            }};
  ChromeSwitchMac mac{temp.desktop(), std::make_shared<ControlsMac>(temp.desktop()), signature};
};

TEST_F(ChromeSwitchMacTest, TheScreenReaderFlagIsReadAndSetOnTheApplicationElement) {
  EXPECT_EQ(mac.screenReader(kChrome), false);
  mac.setScreenReader(kChrome, true);
  EXPECT_EQ(mac.screenReader(kChrome), true);
  mac.setScreenReader(kChrome, false);
  EXPECT_EQ(mac.screenReader(kChrome), false);
  // An app without the attribute, and a pid that runs no app: none.
  EXPECT_EQ(mac.screenReader(kMail), std::nullopt);
  EXPECT_EQ(mac.screenReader(kMail + 10), std::nullopt);
  mac.setScreenReader(kMail, true);  // not settable there: nothing changes
  EXPECT_EQ(mac.screenReader(kMail), std::nullopt);

  auto effects = temp.effects();
  ASSERT_EQ(effects.size(), 2u);
  EXPECT_EQ(effects[0]["attribute"], "AXEnhancedUserInterface");
  EXPECT_EQ(effects[0]["value"], true);
  EXPECT_EQ(effects[1]["value"], false);
}

TEST_F(ChromeSwitchMacTest, FrontAppAndActivation) {
  EXPECT_EQ(mac.frontmost(), kMail);
  mac.activate(kChrome);
  EXPECT_EQ(mac.frontmost(), kChrome);
  mac.activate(kMail + 10);  // no such app: nothing happens
  EXPECT_EQ(mac.frontmost(), kChrome);
}

TEST_F(ChromeSwitchMacTest, ProcessesElementsAndSignaturesComeFromTheirBindings) {
  EXPECT_TRUE(mac.trusted());
  EXPECT_EQ(mac.process(kChrome)->bundleId, "com.google.Chrome");
  EXPECT_EQ(mac.process(kMail + 10), std::nullopt);
  EXPECT_EQ(mac.application(kChrome)->facts().facts->role, "AXApplication");
  EXPECT_TRUE(mac.signedChrome(kChrome));
  EXPECT_FALSE(mac.signedChrome(kMail));
  EXPECT_EQ(checked, (std::vector<int32_t>{kChrome, kMail}));
  EXPECT_EQ(mac.chromeProgram(kChrome), "/opt/chrome");
  EXPECT_EQ(mac.chromeProgram(kMail), std::nullopt);
}

TEST_F(ChromeSwitchMacTest, StartRunsTheProgramWithChromesCommandLine) {
  EXPECT_TRUE(mac.start("/bin/true", "Profile 1", "chrome://extensions/"));
  EXPECT_FALSE(mac.start(temp.root() + "/missing", std::nullopt, std::nullopt));
  auto effects = temp.effects();
  ASSERT_EQ(effects.size(), 2u);
  EXPECT_EQ(effects[0]["arguments"],
            Json::array({"--profile-directory=Profile 1", "--new-window", "chrome://extensions/"}));
  EXPECT_EQ(effects[0]["result"], "ok");
  EXPECT_EQ(effects[1]["result"], "error");
}

}  // namespace
}  // namespace vantle
