#include "input/recorded_events.h"

#include <gtest/gtest.h>

#include <vector>

#include "input/keyboard.h"

namespace vantle {
namespace {

constexpr uint64_t kCmd = Keyboard::kCommand;
constexpr uint64_t kShift = Keyboard::kShift;
constexpr uint64_t kAlt = Keyboard::kAlternate;
constexpr uint64_t kCtrl = Keyboard::kControl;

Json combo(std::vector<std::string> keys) {
  return {{"kind", "key_combo"}, {"keys", keys}};
}

Json typed(int64_t count) {
  return {{"kind", "typed"}, {"count", count}};
}

TEST(WatchKeyEvent, TheTapListensToMouseDownsAndKeyDown) {
  EXPECT_EQ(kTapEventMask, 0x200040Au);
}

TEST(WatchKeyEvent, CombinationsTypingAndSilence) {
  struct Case {
    const char* what;
    uint16_t code;
    uint64_t flags;
    int64_t count;
    std::optional<Json> want;
  };
  const std::vector<Case> cases = {
      {"shift with a letter types", 0, kShift, 1, typed(1)},
      {"shift with return is a combination", 36, kShift, 1, combo({"shift", "return"})},
      {"modifiers in table order", 0, kShift | kAlt | kCmd, 1, combo({"cmd", "alt", "shift", "a"})},
      {"every modifier", 1, kCmd | kCtrl | kAlt | kShift, 0, combo({"cmd", "ctrl", "alt", "shift", "s"})},
      {"control alone makes a combination", 8, kCtrl, 1, combo({"ctrl", "c"})},
      {"command with space", 49, kCmd, 1, combo({"cmd", "space"})},
      {"a code in no table", 82, kCmd, 1, combo({"cmd", "key_82"})},
      {"escape alone", 53, 0, 0, combo({"escape"})},
      {"forward delete alone", 117, 0, 0, combo({"delete"})},
      {"page up alone", 116, 0, 0, combo({"pageup"})},
      {"home alone", 115, 0, 0, combo({"home"})},
      {"arrow alone", 125, 0, 0, combo({"down"})},
      {"tab alone", 48, 0, 1, combo({"tab"})},
      {"a key with no text", 122, 0, 0, std::nullopt},
      {"a key with no text and shift", 122, kShift, 0, std::nullopt},
      {"a composed character counts UTF-16 units", 0, 0, 2, typed(2)},
      {"unnamed key with command", 122, kCmd, 0, combo({"cmd", "f1"})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(watchKeyEvent(c.code, c.flags, c.count), c.want) << c.what;
  }
}

TEST(WatchKeyEvent, KeyNameIsTheNamedKeyThenTheLeastTableName) {
  EXPECT_EQ(watchKeyName(36), "return");   // named, though "enter" shares the code
  EXPECT_EQ(watchKeyName(58), "alt");      // "alt" < "option"
  EXPECT_EQ(watchKeyName(55), "cmd");      // "cmd" < "command"
  EXPECT_EQ(watchKeyName(59), "control");  // "control" < "ctrl"
  EXPECT_EQ(watchKeyName(24), "=");
  EXPECT_EQ(watchKeyName(65535), "key_65535");
}

TEST(WatchClickElement, ReadsRoleSubroleTitleInOrder) {
  std::vector<std::string> asked;
  Json element = watchClickElement("Inbox", [&](const std::string& attribute) {
    asked.push_back(attribute);
    return attribute == "AXRole" ? std::string("AXButton") : std::string();
  });
  EXPECT_EQ(asked, (std::vector<std::string>{"AXRole", "AXSubrole", "AXTitle"}));
  EXPECT_EQ(element, (Json{{"role", "AXButton"}, {"subrole", ""}, {"title", ""}, {"window", "Inbox"}}));
}

}  // namespace
}  // namespace vantle
