#include "controls/controls.h"

#include "build_settings.h"
#include "controls/control_text.h"
#include "core/text.h"
#include "core/utf8.h"

namespace vantle::Controls {

using controls::lineBreaksAsSpaces;
using controls::trimmed;

namespace {

using Table = std::set<std::string, std::less<>>;

bool in(const Table& table, std::string_view text) {
  return table.find(text) != table.end();
}

// Any other role: the role without "AX", split before capitals and lower-cased.
std::string wordOf(std::string_view role) {
  if (role.substr(0, 2) == "AX") role.remove_prefix(2);
  std::string out;
  for (std::size_t at = 0; at < role.size();) {
    std::size_t i = at;
    const int c = nextCodePoint(role, i);
    std::string_view piece = role.substr(at, i - at);
    at = i;
    if (c >= 0 && isUpperOrTitle(static_cast<char32_t>(c)) && !out.empty()) out += ' ';
    out += lowercased(piece);
  }
  return out;
}

}  // namespace

const Table& controlRoles() {
  static const Table table = {
      "AXButton",      "AXCheckBox",  "AXRadioButton",        "AXPopUpButton", "AXMenuButton", "AXMenuItem",
      "AXMenuBarItem", "AXLink",      "AXTextField",          "AXTextArea",    "AXComboBox",   "AXSlider",
      "AXIncrementor", "AXStepper",   "AXDisclosureTriangle", "AXRow",         "AXCell",       "AXColorWell",
      "AXDateField",   "AXTimeField", "AXSearchField"};
  return table;
}

const Table& quietRoles() {
  static const Table table = {"AXGroup",
                              "AXScrollArea",
                              "AXSplitGroup",
                              "AXLayoutArea",
                              "AXList",
                              "AXTable",
                              "AXOutline",
                              "AXToolbar",
                              "AXTabGroup",
                              "AXWebArea",
                              "AXUnknown",
                              "AXSplitter",
                              "AXScrollBar",
                              "AXColumn",
                              "AXBrowser",
                              "AXMatte",
                              "AXGrowArea",
                              "AXRuler",
                              "AXRulerMarker",
                              "AXValueIndicator",
                              "AXDrawer",
                              "AXLevelIndicator",
                              "AXRelevanceIndicator",
                              "AXBusyIndicator",
                              "AXProgressIndicator",
                              "AXSystemWide"};
  return table;
}

const Table& fieldRoles() {
  static const Table table = {"AXTextField",   "AXTextArea",  "AXComboBox",
                              "AXSearchField", "AXDateField", "AXTimeField"};
  return table;
}

const Table& opensMenu() {
  static const Table table = {"AXPopUpButton", "AXMenuButton", "AXMenuBarItem"};
  return table;
}

const Table& passwordAgents() {
  static const Table table = {"securityagent",
                              "coreautha",
                              "coreauthd",
                              "authenticationservicesagent",
                              "localauthenticationremoteservice",
                              "com.apple.securityagent",
                              "com.apple.coreautha"};
  return table;
}

const Table& shellAgents() {
  static const Table table = {"com.apple.dock",
                              "com.apple.WindowManager",
                              "com.apple.controlcenter",
                              "com.apple.systemuiserver",
                              "com.apple.notificationcenterui",
                              "com.apple.Spotlight",
                              "com.apple.TextInputMenuAgent",
                              "com.apple.TextInputSwitcher",
                              "com.apple.wallpaper.agent"};
  return table;
}

bool isPasswordAgent(const ControlProcess& process) {
  return in(passwordAgents(), folded(process.executable)) || in(passwordAgents(), folded(process.bundleId)) ||
         in(passwordAgents(), folded(process.name));
}

std::string word(const ControlFacts& facts) {
  const std::string& role = facts.role;
  const std::string& sub = facts.subrole;
  static const std::pair<const char*, const char*> plain[] = {{"AXButton", "button"},
                                                              {"AXPopUpButton", "pop up button"},
                                                              {"AXMenuButton", "menu button"},
                                                              {"AXMenuItem", "menu item"},
                                                              {"AXMenuBarItem", "menu"},
                                                              {"AXLink", "link"},
                                                              {"AXSearchField", "search field"},
                                                              {"AXTextArea", "text area"},
                                                              {"AXComboBox", "combo box"},
                                                              {"AXSlider", "slider"},
                                                              {"AXIncrementor", "stepper"},
                                                              {"AXStepper", "stepper"},
                                                              {"AXDisclosureTriangle", "disclosure triangle"},
                                                              {"AXRow", "row"},
                                                              {"AXCell", "cell"},
                                                              {"AXColorWell", "color well"},
                                                              {"AXDateField", "date field"},
                                                              {"AXTimeField", "date field"},
                                                              {"AXStaticText", "text"},
                                                              {"AXHeading", "heading"},
                                                              {"AXImage", "image"},
                                                              {"AXSheet", "sheet"}};
  if (role == "AXCheckBox") return sub == "AXSwitch" ? "switch" : "checkbox";
  if (role == "AXRadioButton") return sub == "AXTabButton" ? "tab" : "radio button";
  if (role == "AXTextField") {
    if (sub == "AXSecureTextField") return "password field";
    if (sub == "AXSearchField") return "search field";
    return "text field";
  }
  if (role == "AXWindow") {
    if (sub == "AXDialog" || sub == "AXSystemDialog") return "dialog";
    if (sub == "AXFloatingWindow" || sub == "AXSystemFloatingWindow") return "panel";
    return "window";
  }
  for (const auto& [known, w] : plain) {
    if (role == known) return w;
  }
  return wordOf(role);
}

std::string name(const ControlFacts& facts) {
  if (!trimmed(facts.title, true).empty()) return facts.title;
  if (!trimmed(facts.label, true).empty()) return facts.label;
  return "";
}

std::string quoted(std::string_view text, std::size_t limit) {
  std::string one = trimmed(lineBreaksAsSpaces(text), false);
  if (characterCount(one) > limit) one = std::string(firstCharacters(one, limit)) + "...";
  std::string out = "\"";
  for (char c : one) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string line(const ControlFacts& facts, const std::optional<std::string>& ref) {
  std::string out = word(facts);
  auto add = [&out](const std::string& piece) {
    if (!out.empty()) out += ' ';
    out += piece;
  };
  if (ref) add(*ref);
  const std::string label = name(facts);
  const bool textLike = facts.role == "AXStaticText" || facts.role == "AXHeading";
  if (textLike) {
    std::string text = label.empty() ? facts.value.value_or("") : label;
    if (!text.empty()) add(quoted(text, 400));
  } else if (!label.empty()) {
    add(quoted(label, 200));
  }
  if (facts.subrole == "AXSecureTextField") {
    add("= (hidden)");
  } else if (textLike || !facts.value) {
  } else if (facts.role == "AXCheckBox" || facts.role == "AXRadioButton") {
    if (*facts.value == "1") add("on");
    if (*facts.value == "0") add("off");
    if (*facts.value == "2") add("mixed");
  } else if (!facts.value->empty() && *facts.value != label) {
    add("= " + quoted(*facts.value, 200));
  }
  if (label.empty() && (!facts.value || facts.value->empty()) && !facts.placeholder.empty() &&
      (fieldRoles().count(facts.role) || facts.subrole == "AXSecureTextField")) {
    add("(shows " + quoted(facts.placeholder, 100) + ")");
  }
  if (!facts.enabled) add("(dimmed)");
  if (facts.focused) add("(focused)");
  return out;
}

bool isVantleBundleId(std::string_view bundleId) {
  const std::string_view app = settings::appBundleId;
  return bundleId == app || (bundleId.size() > app.size() && bundleId.substr(0, app.size()) == app &&
                             bundleId[app.size()] == '.');
}

bool isVantle(const ControlProcess& process, const std::set<int32_t>& own) {
  return own.count(process.pid) > 0 || isVantleBundleId(process.bundleId);
}

}  // namespace vantle::Controls
