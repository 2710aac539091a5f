// The line format: role words, names, quoting and whole lines, from the worked examples.
#include "controls/controls.h"

#include <gtest/gtest.h>

#include "controls/control_match.h"

namespace vantle {
namespace {

// Everything not passed keeps its default. The line tests depend on that: no value, no
// placeholder, not focused, and enabled, since a plain button prints without "(dimmed)".
ControlFacts facts(std::string role, std::string subrole = "", std::string title = "") {
  ControlFacts f;
  f.role = std::move(role);
  f.subrole = std::move(subrole);
  f.title = std::move(title);
  return f;
}

// A subrole changes the word only for some roles: a switch is no longer a checkbox, but a close
// button is still a button. The made-up FancyThing shows how a name is split at its capitals and
// lower-cased, and an empty role gives an empty word.
TEST(ControlsWord, EveryRowThatChangesTheWord) {
  struct Case {
    const char* role;
    const char* subrole;
    const char* word;
  } cases[] = {
      {"AXButton", "AXCloseButton", "button"},
      {"AXCheckBox", "AXSwitch", "switch"},
      {"AXCheckBox", "", "checkbox"},
      {"AXRadioButton", "AXTabButton", "tab"},
      {"AXRadioButton", "", "radio button"},
      {"AXPopUpButton", "", "pop up button"},
      {"AXMenuButton", "", "menu button"},
      {"AXMenuItem", "", "menu item"},
      {"AXMenuBarItem", "", "menu"},
      {"AXLink", "", "link"},
      {"AXTextField", "AXSecureTextField", "password field"},
      {"AXTextField", "AXSearchField", "search field"},
      {"AXTextField", "", "text field"},
      {"AXSearchField", "", "search field"},
      {"AXTextArea", "", "text area"},
      {"AXComboBox", "", "combo box"},
      {"AXSlider", "", "slider"},
      {"AXIncrementor", "", "stepper"},
      {"AXStepper", "", "stepper"},
      {"AXDisclosureTriangle", "", "disclosure triangle"},
      {"AXRow", "", "row"},
      {"AXCell", "", "cell"},
      {"AXColorWell", "", "color well"},
      {"AXDateField", "", "date field"},
      {"AXTimeField", "", "date field"},
      {"AXStaticText", "", "text"},
      {"AXHeading", "", "heading"},
      {"AXImage", "", "image"},
      {"AXSheet", "", "sheet"},
      {"AXWindow", "AXDialog", "dialog"},
      {"AXWindow", "AXSystemDialog", "dialog"},
      {"AXWindow", "AXFloatingWindow", "panel"},
      {"AXWindow", "AXSystemFloatingWindow", "panel"},
      {"AXWindow", "AXStandardWindow", "window"},
      {"AXScrollArea", "", "scroll area"},
      {"AXWebArea", "", "web area"},
      {"AXValueIndicator", "", "value indicator"},
      {"AXGroup", "", "group"},
      {"AXMenu", "", "menu"},
      {"FancyThing", "", "fancy thing"},
      {"", "", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Controls::word(facts(c.role, c.subrole)), c.word) << c.role << " " << c.subrole;
}

TEST(ControlsName, TitleThenLabelWhenNotBlank) {
  // A title of nothing but white space counts as blank, so the label is used. The name comes back
  // untrimmed, as " Save " shows; trimming is left to quoted().
  ControlFacts f = facts("AXButton", "", " \n\t");
  f.label = " Save ";
  EXPECT_EQ(Controls::name(f), " Save ");
  f.title = " OK";
  EXPECT_EQ(Controls::name(f), " OK");
  f.title = "";
  // The Unicode line separator is blank as well, so with both fields blank the name is empty.
  f.label = "\u2028";
  EXPECT_EQ(Controls::name(f), "");
}

TEST(ControlsQuoted, LineBreaksTrimCutAndEscapes) {
  // "\r\n" becomes one space and not two, which makes the text five characters long and just
  // within the limit.
  EXPECT_EQ(Controls::quoted("a\r\nb\nc", 5), "\"a b c\"");
  EXPECT_EQ(Controls::quoted("  padded\t", 10), "\"padded\"");
  EXPECT_EQ(Controls::quoted("say \"hi\" \\ now", 50), "\"say \\\"hi\\\" \\\\ now\"");
  // The limit counts user-perceived characters: n fit, n + 1 are cut after n.
  const std::string flag = "\U0001F1EB\U0001F1F7";  // one character, two scalars
  const std::string e = "e\u0301";                  // one character, a letter and a mark
  // The text is five scalars but three characters: the flag, the accented letter and the x. It
  // therefore fits a limit of 3 whole, where counting scalars or bytes would cut it.
  EXPECT_EQ(Controls::quoted(flag + e + "x", 3), "\"" + flag + e + "x\"");
  // One more character makes four, so the text is cut after the x. The dots come on top of the
  // limit and take no room from it.
  EXPECT_EQ(Controls::quoted(flag + e + "xy", 3), "\"" + flag + e + "x...\"");
  EXPECT_EQ(Controls::quoted(std::string(450, 'a'), 400), "\"" + std::string(400, 'a') + "...\"");
  // Escapes come after the cut, so they do not count against the limit.
  EXPECT_EQ(Controls::quoted("\"\"", 2), "\"\\\"\\\"\"");
}

TEST(ControlsLine, WorkedExamples) {
  // The reference stands between the role word and the name. Passing nullopt leaves it out, as in
  // the text line further down.
  const std::string R = "c1abcdef";
  ControlFacts ok = facts("AXButton", "", "OK");
  EXPECT_EQ(Controls::line(ok, R), "button c1abcdef \"OK\"");

  // A secure field prints "(hidden)" even when it has no value. The placeholder shows only for as
  // long as the value is missing, and it disappears once one is set below.
  ControlFacts password = facts("AXTextField", "AXSecureTextField");
  password.placeholder = "Required";
  password.focused = true;
  EXPECT_EQ(Controls::line(password, R), "password field c1abcdef = (hidden) (shows \"Required\") (focused)");
  password.value = "hunter2";  // a secure field's value is never shown
  EXPECT_EQ(Controls::line(password, R), "password field c1abcdef = (hidden) (focused)");

  // For a checkbox the value is a state, so "1" prints as on and not as a quoted value.
  ControlFacts wifi = facts("AXCheckBox", "", "Wi-Fi");
  wifi.value = "1";
  EXPECT_EQ(Controls::line(wifi, R), "checkbox c1abcdef \"Wi-Fi\" on");

  // Static text has no name here, so its value is printed in the name's place, without the equals
  // sign.
  ControlFacts saved = facts("AXStaticText");
  saved.value = "Saved";
  EXPECT_EQ(Controls::line(saved, std::nullopt), "text \"Saved\"");

  ControlFacts size = facts("AXPopUpButton", "", "Size");
  size.value = "Large";
  // A control that is not enabled gets "(dimmed)" at the end of its line, after the value.
  size.enabled = false;
  EXPECT_EQ(Controls::line(size, R), "pop up button c1abcdef \"Size\" = \"Large\" (dimmed)");
}

TEST(ControlsLine, ValueAndPlaceholderRules) {
  struct Case {
    ControlFacts facts;
    const char* line;
  };
  // The facts are taken by value, so each row of the table builds its own copy.
  auto with = [](ControlFacts f, std::optional<std::string> value, std::string placeholder = "") {
    f.value = std::move(value);
    f.placeholder = std::move(placeholder);
    return f;
  };
  // States are 0 for off and 2 for mixed; any other number, such as 7, prints nothing. A value
  // equal to the name is not repeated. An empty value counts like a missing one, so the
  // placeholder shows, but only on a field that has no name either. A heading's value is ignored
  // when it has a title.
  Case cases[] = {
      {with(facts("AXCheckBox", "", "A"), "0"), "checkbox \"A\" off"},
      {with(facts("AXRadioButton", "", "A"), "2"), "radio button \"A\" mixed"},
      {with(facts("AXCheckBox", "", "A"), "7"), "checkbox \"A\""},
      {with(facts("AXTextField", "", "Same"), "Same"), "text field \"Same\""},
      {with(facts("AXTextField", "", "To"), "bob"), "text field \"To\" = \"bob\""},
      {with(facts("AXTextField"), "", "Search"), "text field (shows \"Search\")"},
      {with(facts("AXTextField"), std::nullopt, "Search"), "text field (shows \"Search\")"},
      {with(facts("AXTextField"), "typed", "Search"), "text field = \"typed\""},
      {with(facts("AXTextField", "", "Named"), std::nullopt, "Search"), "text field \"Named\""},
      {with(facts("AXButton"), std::nullopt, "Search"), "button"},  // not a field role
      {with(facts("AXHeading", "", "Title"), "ignored"), "heading \"Title\""},
      {with(facts("AXStaticText"), ""), "text"},
      {with(facts("AXSlider", "", "Volume"), "0.5"), "slider \"Volume\" = \"0.5\""},
  };
  for (const auto& c : cases) EXPECT_EQ(Controls::line(c.facts, std::nullopt), c.line);
}

TEST(ControlsLine, StaticTextQuotesUpTo400AndOthers200) {
  // Each text is one character over its limit: 401 against 400 for static text, 201 against 200
  // for a button's name, and 101 against 100 for a placeholder. A limit that is off by one shows
  // up at once.
  ControlFacts text = facts("AXStaticText", "", std::string(401, 'x'));
  EXPECT_EQ(Controls::line(text, std::nullopt), "text \"" + std::string(400, 'x') + "...\"");
  ControlFacts button = facts("AXButton", "", std::string(201, 'x'));
  EXPECT_EQ(Controls::line(button, std::nullopt), "button \"" + std::string(200, 'x') + "...\"");
  ControlFacts field = facts("AXTextField");
  field.placeholder = std::string(101, 'p');
  EXPECT_EQ(Controls::line(field, std::nullopt), "text field (shows \"" + std::string(100, 'p') + "...\")");
}

TEST(ControlsIsVantle, OwnPidsAndTheAppsBundleIdentifier) {
  // Either test is enough by itself. Pid 10 matches through this set although its bundle id is
  // empty, while pid 99 is not in the set and has to match by its id.
  std::set<int32_t> own = {10, 11};
  EXPECT_TRUE(Controls::isVantle({10, "x", "", "x", false}, own));
  EXPECT_TRUE(Controls::isVantle({99, "x", "ai.vantle.app", "x", true}, own));
  // An id below the app's own matches only after a dot. A plain prefix test would wrongly accept
  // "ai.vantle.apple" in the next case.
  EXPECT_TRUE(Controls::isVantle({99, "x", "ai.vantle.app.helper", "x", true}, own));
  EXPECT_FALSE(Controls::isVantle({99, "x", "ai.vantle.apple", "x", true}, own));
  EXPECT_FALSE(Controls::isVantle({99, "x", "com.other", "x", true}, own));
}

TEST(ControlsPasswordAgents, FoldedExecutableBundleOrName) {
  // One matching field is enough: the executable here, then the bundle id, then the name, with the
  // remaining fields empty or unrelated.
  EXPECT_TRUE(Controls::isPasswordAgent({1, "", "", "SecurityAgent", false}));
  EXPECT_TRUE(Controls::isPasswordAgent({1, "", "com.apple.SecurityAgent", "x", false}));
  EXPECT_TRUE(Controls::isPasswordAgent({1, "coreautha", "", "", false}));
  EXPECT_FALSE(Controls::isPasswordAgent({1, "Mail", "com.apple.mail", "Mail", true}));
}

TEST(ControlMatch, PlainNames) {
  // Two names are the same when they differ only in letter case, outer spaces, runs of white space
  // or a trailing ellipsis in either spelling. Another word, as in "Save As", makes them
  // different.
  EXPECT_TRUE(controls::sameName("Save", "Save\u2026"));
  EXPECT_TRUE(controls::sameName("Save", "save..."));
  EXPECT_TRUE(controls::sameName("Save", "  SAVE  "));
  EXPECT_TRUE(controls::sameName("Zoom  In", "zoom\nin"));
  EXPECT_FALSE(controls::sameName("Save", "Save As\u2026"));
  // The accent goes as well as the dots and the space before them, so accented and plain spellings
  // compare as equal.
  EXPECT_EQ(controls::plainName("Cafe\u0301 ..."), "cafe");
  EXPECT_EQ(controls::plainName("a\u2026..."), "a\u2026");  // "..." is dropped only after "…"
  // The single-character ellipsis is taken off first and the three dots after it, once each. Here
  // both steps apply and leave "a"; in the line above the first finds nothing at the end, so one
  // ellipsis remains.
  EXPECT_EQ(controls::plainName("a...\u2026"), "a");
  // A name of nothing but an ellipsis ends up empty.
  EXPECT_EQ(controls::plainName(" \u2026 "), "");
}

// A word fits if it is the printed role word, a common alias such as "input" or "toggle", or the
// raw role name, whatever the case and outer spaces. It is looser than Controls::word: a plain
// checkbox also fits "Switch". The false rows mark the limits, since static text is no input and a
// button is no link.
TEST(ControlMatch, RoleWords) {
  struct Case {
    const char* role;
    const char* subrole;
    const char* word;
    bool fits;
  } cases[] = {
      {"AXCheckBox", "", "checkbox", true},
      {"AXCheckBox", "AXSwitch", "toggle", true},
      {"AXCheckBox", "AXSwitch", "switch", true},
      {"AXCheckBox", "", "Switch", true},
      {"AXRadioButton", "", "radio", true},
      {"AXRadioButton", "AXTabButton", "tab", true},
      {"AXComboBox", "", "input", true},
      {"AXTextArea", "", "textbox", true},
      {"AXButton", "", "BUTTON", true},
      {"AXButton", "", "axbutton", true},
      {"AXButton", "", " button\t", true},
      {"AXButton", "", "Button", true},
      {"AXMenuItem", "", "menuitem", true},
      {"AXMenuItem", "", "menu item", true},
      {"AXButton", "", "link", false},
      {"AXStaticText", "", "input", false},
      {"AXTextField", "AXSecureTextField", "password field", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(controls::roleFits(facts(c.role, c.subrole), c.word), c.fits) << c.role << " / " << c.word;
  }
}

}  // namespace
}  // namespace vantle
