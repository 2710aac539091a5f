// The control service over fake apps: reading and the reference store, target choice with its
// refusals in order, the actions and opening in the background.
#include "controls/live_controls_service.h"

#include <gtest/gtest.h>

#include "core/helper_failure.h"
#include "fake_controls.h"
#include "run_task.h"

namespace vantle::controls {
namespace {

using controls_test::FakeNode;
using controls_test::FakeSystem;
using controls_test::ManualTime;
using controls_test::node;
using test_support::failureOf;
using test_support::runTask;

constexpr int32_t kMail = 101;
constexpr int32_t kNotes = 102;

// Finishes at once and leaves the manual clock alone, so the pause after waking an app costs a
// test nothing.
Sleep noSleep() {
  return [](std::chrono::nanoseconds) -> Awaitable<void> { co_return; };
}

// The targets of "ax.press" and "ax.focus" as their rows read them.
ControlTarget pressTarget(const Json& args) {
  return ControlTarget::read(args, true);
}
ControlTarget focusTarget(const Json& args) {
  return ControlTarget::read(args, false);
}

// Two fake apps stand behind a real service. Most tests pass arguments through the same readers as
// a caller's, then compare the JSON answer and look at what the fake elements recorded. Some
// refusals are answers with an "error" key; others are thrown, and `failure` catches those.
class ControlsServiceTest : public ::testing::Test {
 protected:
  // A read lists the window without a reference, then the button as c1 and the field as c2; the
  // references written out in the tests rest on this order. Elements that a test adds to the
  // window come after them.
  void SetUp() override {
    mail = system->addApp(controls_test::app(kMail, "Mail", "com.apple.mail"));
    notes = system->addApp(controls_test::app(kNotes, "Notes", "com.apple.Notes"));
    system->front = kMail;
    mailWindow = node("AXWindow", "Inbox");
    mail->wins.push_back(mailWindow);
    send = mailWindow->add(node("AXButton", "Send"));
    send->actionNames = {"AXPress"};
    to = mailWindow->add(node("AXTextField", "To"));
    to->canSet = true;
    notes->wins.push_back(node("AXWindow", "Notes"));
    notes->wins[0]->add(node("AXButton", "New"));
  }

  Json call(Awaitable<Json> task) { return runTask(std::move(task)); }
  Json read(Json args = Json::object()) { return call(service.read(ControlsReadArgs::read(args))); }

  std::optional<HelperFailure> failure(Awaitable<Json> task) {
    return failureOf<HelperFailure>(std::move(task));
  }

  ManualTime time;
  std::shared_ptr<FakeSystem> system = std::make_shared<FakeSystem>();
  // A reference is "c", a running number and this "abcdef", the generation that tells one helper
  // process from another.
  LiveControlsService service{system, time.function(), 8.0, "abcdef", noSleep()};
  std::shared_ptr<FakeNode> mail, notes, mailWindow, send, to;
};

// Numbers go on across reads: the second one gives c3 and c4. So c1 does not come to mean another
// control; it is stale although Send is still there.
TEST_F(ControlsServiceTest, ReadNumbersReferencesAndReplacesThemOnTheNextRead) {
  Json first = read();
  EXPECT_EQ(
      first,
      (Json{{"app", {{"name", "Mail"}, {"bundleId", "com.apple.mail"}, {"pid", kMail}}},
            {"kind", "app"},
            {"lines", {"window \"Inbox\"", "  button c1abcdef \"Send\"", "  text field c2abcdef \"To\""}},
            {"truncated", false},
            {"vantle", false}}));
  Json second = read({{"app", "mail"}});
  EXPECT_EQ(second["lines"][1], "  button c3abcdef \"Send\"");
  EXPECT_EQ(call(service.press(pressTarget({{"ref", "c1abcdef"}}))), (Json{{"error", "stale"}, {"ref", "c1abcdef"}}));
  EXPECT_EQ(call(service.press(pressTarget({{"ref", "c3abcdef"}})))["done"], true);
  EXPECT_EQ(send->performed, std::vector<std::string>{"AXPress"});
  // A reference of an earlier helper process carries another generation.
  EXPECT_EQ(call(service.press(pressTarget({{"ref", "c3zzzzzz"}})))["error"], "stale");
}

// A ref used with the wrong app is thrown as a failure, while a ref of an app that quit is an
// answer. The fake keeps the element after `quit`, so stale comes from the missing process.
TEST_F(ControlsServiceTest, ReferenceOfAQuitAppIsStaleAndAnotherAppsRefIsRefused) {
  read();
  auto wrongApp = failure(service.press(pressTarget({{"app", "Notes"}, {"ref", "c1abcdef"}})));
  ASSERT_TRUE(wrongApp);
  EXPECT_EQ(wrongApp->message(), "That ref is from another app.");
  system->quit(kMail);
  EXPECT_EQ(call(service.press(pressTarget({{"ref", "c1abcdef"}}))), (Json{{"error", "stale"}, {"ref", "c1abcdef"}}));
}

TEST_F(ControlsServiceTest, EvictionAbove20000DropsTheAppsReadLongestAgo) {
  auto rows = [](int count) {
    Lines lines;
    for (int i = 0; i < count; ++i)
      lines.rows.push_back(
          {"r" + std::to_string(count) + "-" + std::to_string(i), nullptr, {}, SheetKind::none});
    return lines;
  };
  // Apps 1 and 2 make 18,001, below 20,000, so nothing goes. App 3 brings 27,003; dropping app 1
  // leaves 18,003.
  service.keep(1, rows(9000));
  service.keep(2, rows(9001));
  EXPECT_EQ(service.storedRefs(), 18001u);
  service.keep(3, rows(9002));
  EXPECT_EQ(service.storedRefs(), 18003u);
  EXPECT_EQ(service.readOrder(), (std::vector<int32_t>{2, 3}));
  // The sum is now 43,003. Apps 2 and 3 both go, and the 25,000 of app 4 stay although they alone
  // are above the limit.
  service.keep(4, rows(25000));  // the app just stored is never evicted
  EXPECT_EQ(service.storedRefs(), 25000u);
  EXPECT_EQ(service.readOrder(), (std::vector<int32_t>{4}));
}

// Spaces around the text and a final ".app" are dropped, a path counts by its file name and digits
// can be a pid. A bundle id must match in case, unlike a name, where "mail" finds Mail. A miss
// repeats the text as given.
TEST_F(ControlsServiceTest, ResolveRules) {
  system->addApp({103, "Safari", "com.apple.Safari", "Safari", true});
  struct Case {
    std::string text;
    std::optional<int32_t> pid;
    Json answer;
  } cases[] = {
      {" Safari.app\t", 103, nullptr},
      {"com.apple.Safari", 103, nullptr},
      {"COM.APPLE.SAFARI", std::nullopt, {{"error", "not_running"}, {"app", "COM.APPLE.SAFARI"}}},
      {"/Applications/Safari.app", 103, nullptr},
      {"102", kNotes, nullptr},
      {"0", std::nullopt, {{"error", "not_running"}, {"app", "0"}}},
      {"4000000", std::nullopt, {{"error", "not_running"}, {"app", "4000000"}}},
  };
  for (const auto& c : cases) {
    auto [process, answer] = service.resolve(c.text);
    EXPECT_EQ(process ? std::optional(process->pid) : std::nullopt, c.pid) << c.text;
    EXPECT_EQ(answer.value_or(Json()), c.answer) << c.text;
  }
}

// With Notes in front nothing decides between pids 101 and 104, so both are offered. Once 104 is
// in front it wins.
TEST_F(ControlsServiceTest, TwoAppsOfOneNameAreAmbiguousUnlessOneIsInFront) {
  system->addApp(controls_test::app(104, "Mail", "org.other.mail"));
  system->front = kNotes;
  auto [none, ambiguous] = service.resolve("Mail");
  EXPECT_EQ((*ambiguous)["error"], "ambiguous");
  EXPECT_EQ((*ambiguous)["apps"].size(), 2u);
  system->front = 104;
  EXPECT_EQ(service.resolve("Mail").first->pid, 104);
}

// With no app named, a dialog of a process that is not regular goes before the front app. Mail and
// the Dock stand ahead of it in the window order, but neither is taken as the alert.
TEST_F(ControlsServiceTest, DefaultTargetPrefersAnAlertOfABackgroundProcess) {
  auto agent = system->addApp(controls_test::app(200, "Updater", "com.example.updater", false));
  agent->wins.push_back(node("AXWindow", "Update", "AXDialog"));
  agent->wins[0]->add(node("AXButton", "Later"));
  auto dock = system->addApp(controls_test::app(201, "Dock", "com.apple.dock", false));
  dock->wins.push_back(node("AXWindow", "", "AXDialog"));
  system->owners = {kMail, 201, 200};
  Json answer = read();
  EXPECT_EQ(answer["kind"], "alert");
  EXPECT_EQ(answer["app"]["pid"], 200);
  // A password agent's window on screen is answered without a walk.
  system->others[300] = {300, "coreautha", "", "coreautha", false};
  system->owners = {300, 200};
  system->visible = {300};
  EXPECT_EQ(read(), (Json{{"error", "password"}, {"app", "coreautha"}}));
}

// Each candidate's window takes a second to read, so pids 210 to 212 use up the three seconds and
// 214, the only dialog, is not reached. The read then falls back to the front app instead of
// failing.
TEST_F(ControlsServiceTest, AlertSearchEndsAtItsDeadline) {
  for (int32_t pid = 210; pid < 215; ++pid) {
    auto slow = system->addApp(controls_test::app(pid, "Agent", "", false));
    auto window = node("AXWindow", "w", pid == 214 ? "AXDialog" : "");
    window->time = &time;
    window->readCost = std::chrono::seconds(1);
    slow->wins.push_back(window);
    system->owners.push_back(pid);
  }
  Json answer = read();  // three candidates fit in the three seconds; the dialog is the fifth
  EXPECT_EQ(answer["kind"], "app");
  EXPECT_EQ(answer["app"]["pid"], kMail);
}

// The windows are removed because a walk without windows ends with the app element's own status.
// Each status has its own answer: stale is not running, unanswered is an app error and denied is a
// refusal.
TEST_F(ControlsServiceTest, WalkStatusesBecomeAnswers) {
  mail->wins.clear();
  mail->status = ControlStatus::stale;
  EXPECT_EQ(read({{"app", "Mail"}}), (Json{{"error", "not_running"}, {"app", "Mail"}}));
  mail->status = ControlStatus::unanswered;
  EXPECT_EQ(read({{"app", "Mail"}}), (Json{{"error", "app_error"}, {"app", "Mail"}}));
  mail->status = ControlStatus::denied;
  EXPECT_EQ(read({{"app", "Mail"}}), (Json{{"error", "app_refused"}, {"app", "Mail"}}));
  system->isTrusted = false;  // a refusal while trust is gone becomes the permission failure
  EXPECT_EQ(failure(service.read(ControlsReadArgs::read({{"app", "Mail"}})))->code(), "os_permission");
}

TEST_F(ControlsServiceTest, WakingAnAppPausesBeforeTheWalk) {
  system->asleep = {kMail};
  read({{"app", "Mail"}});
  EXPECT_EQ(system->wakes, std::vector<int32_t>{kMail});
}

TEST_F(ControlsServiceTest, ChoiceRefusalsInOrder) {
  // Naming no control, or two, or a menu path for a fill is refused as the arguments are read,
  // before trust is asked.
  const std::string badChoice = "Name one control: a ref, find or a menu path.";
  const std::pair<Json, bool> unnamed[] = {
      {{{"ref", "c1"}, {"find", {{"name", "x"}}}}, true},
      {Json::object(), true},
      {{{"app", "Mail"}, {"menu", {"File"}}}, false},
  };
  for (const auto& [args, menuAllowed] : unnamed) {
    try {
      ControlTarget::read(args, menuAllowed);
      ADD_FAILURE() << args;
    } catch (const HelperFailure& refusal) {
      EXPECT_EQ(refusal.message(), badChoice) << args;
    }
  }
  // These arguments can be read but not used, so `pick` refuses them. Find needs an app to search,
  // and an empty role with an empty name counts as no search at all.
  struct Case {
    Json args;
    std::string message;
  } thrown[] = {
      {{{"find", {{"name", "Send"}}}}, "Name the app."},
      {{{"app", "Mail"}, {"find", {{"role", ""}, {"name", ""}}}}, "Find a control by its role or its name."},
  };
  for (const auto& c : thrown) {
    auto got = failureOf<HelperFailure>(service.pick(pressTarget(c.args), false));
    ASSERT_TRUE(got) << c.args;
    EXPECT_EQ(got->code(), "bad_input") << c.args;
    EXPECT_EQ(got->message(), c.message) << c.args;
  }
  // Trust is taken away only now, with a choice that is otherwise complete, so the failure has no
  // other cause.
  system->isTrusted = false;
  EXPECT_EQ(
      failureOf<HelperFailure>(service.pick(pressTarget({{"app", "Mail"}, {"find", {{"name", "Send"}}}}), false))
          ->code(),
      "os_permission");
}

// The secure field does not say that it can be set and Continue has no action, yet the answers
// name the password and not the missing ability: the protective refusals come first.
TEST_F(ControlsServiceTest, RefusalsOfAFoundControl) {
  system->own = {kNotes};
  EXPECT_EQ(call(service.press(pressTarget({{"app", "Notes"}, {"find", {{"name", "New"}}}}))),
            (Json{{"error", "vantle"}, {"app", "Notes"}}));
  auto secure = mailWindow->add(node("AXTextField", "Password", "AXSecureTextField"));
  EXPECT_EQ(call(service.set(ControlSetArgs::read({{"app", "Mail"}, {"find", {{"name", "Password"}}}, {"text", "x"}}))),
            (Json{{"error", "secure_field"}, {"app", "Mail"}}));
  EXPECT_EQ(call(service.focus(focusTarget({{"app", "Mail"}, {"find", {{"name", "Password"}}}}))),
            (Json{{"error", "secure_field"}, {"app", "Mail"}}));
  EXPECT_TRUE(secure->setTexts.empty());
  // The button itself is ordinary. The secure field after it makes the whole sheet a password
  // sheet, so the button is refused as well.
  auto sheet = mailWindow->add(node("AXSheet", "Log In"));
  sheet->add(node("AXButton", "Continue"));
  sheet->add(node("AXTextField", "", "AXSecureTextField"));
  EXPECT_EQ(call(service.press(pressTarget({{"app", "Mail"}, {"find", {{"name", "Continue"}}}}))),
            (Json{{"error", "password"}, {"app", "Mail"}}));
}

TEST_F(ControlsServiceTest, StopDuringTheChoiceAnswersStoppedAndKeepsTheFindsReferences) {
  // "input.release" arrives while the find's walk waits for the woken app.
  LiveControlsService* self = nullptr;
  // The sleep function needs the service that is still being built, so it goes through `self`,
  // which must be set before the first call.
  LiveControlsService stopping{system, time.function(), 8.0, "abcdef",
                               [&self](std::chrono::nanoseconds) -> Awaitable<void> {
                                 self->stop();
                                 co_return;
                               }};
  self = &stopping;
  // The stop comes from inside the sleep, so the app has to need waking.
  system->asleep = {kMail};
  EXPECT_EQ(call(stopping.press(pressTarget({{"app", "Mail"}, {"find", {{"name", "Send"}}}}))),
            (Json{{"error", "stopped"}}));
  EXPECT_TRUE(send->performed.empty());
  // Send and To: the walk still ran after the stop, and its references were kept.
  EXPECT_EQ(stopping.storedRefs(), 2u);
}

// Case and an ending "…" or "..." do not count in a match, so all three buttons answer to Send. To
// is c2, which is why the matches are c1, c3 and c4.
TEST_F(ControlsServiceTest, FindAmbiguityNthAndTruncation) {
  mailWindow->add(node("AXButton", "Send\u2026"))->actionNames = {"AXPress"};
  auto third = mailWindow->add(node("AXButton", "send..."));
  third->actionNames = {"AXPress"};
  Json ambiguous = call(service.press(pressTarget({{"app", "Mail"}, {"find", {{"name", "Send"}}}})));
  EXPECT_EQ(ambiguous, (Json{{"error", "ambiguous"},
                             {"app", "Mail"},
                             {"matches",
                              {"button c1abcdef \"Send\"", "button c3abcdef \"Send\u2026\"",
                               "button c4abcdef \"send...\""}}}));
  // `nth` counts from 1 in the order of the walk. A number past the last match is not found rather
  // than ambiguous.
  EXPECT_EQ(call(service.press(pressTarget({{"app", "Mail"}, {"find", {{"name", "Send"}, {"nth", 3}}}})))["done"], true);
  EXPECT_EQ(third->performed.size(), 1u);
  EXPECT_EQ(call(service.press(pressTarget({{"app", "Mail"}, {"find", {{"name", "Send"}, {"nth", 4}}}}))),
            (Json{{"error", "not_found"}, {"app", "Mail"}}));
  // A cut-short walk is ambiguous even with one match.
  for (int i = 0; i < 2001; ++i) mailWindow->add(node("AXGroup"));
  // The window now has 2,005 children, more than the 2,000 a walk takes. To is the only text field
  // seen, but another could be among the rest.
  EXPECT_EQ(call(service.press(pressTarget({{"app", "Mail"}, {"find", {{"role", "text field"}}}})))["truncated"], true);
}

TEST_F(ControlsServiceTest, PlaceholderNamesAFieldOnlyForSet) {
  auto search = mailWindow->add(node("AXTextField"));
  search->state().placeholder = "Search";
  Json filled =
      call(service.set(ControlSetArgs::read({{"app", "Mail"}, {"find", {{"name", "search"}}}, {"text", "  hello   world "}})));
  EXPECT_EQ(filled["done"], true);
  EXPECT_EQ(filled["took"], true);
  // The description drops the spaces at the ends and keeps those inside. The field has no title,
  // so only its role is shown.
  EXPECT_EQ(filled["set"], "text field = \"hello   world\"");
  EXPECT_EQ(call(service.press(pressTarget({{"app", "Mail"}, {"find", {{"name", "search"}}}}))),
            (Json{{"error", "not_found"}, {"app", "Mail"}}));
}

// `pressNow` runs without a walk, so each case isolates one check. The pop-up button and the
// dimmed button have no action either, but they get their own reasons ahead of "not_pressable".
TEST_F(ControlsServiceTest, PressBodies) {
  ControlProcess mailProcess = controls_test::app(kMail, "Mail", "com.apple.mail");
  auto item = node("AXMenuItem", "Paste");
  item->actionNames = {"AXPress", "AXPick"};
  EXPECT_EQ(LiveControlsService::pressNow(mailProcess, *item, *mail)["done"], true);
  EXPECT_EQ(item->performed, std::vector<std::string>{"AXPick"});
  // A menu command such as Paste can act on the focused element, so it is refused while a secure
  // field has the focus. The focus stays there for the rest of the test and does not stop the
  // buttons below.
  mail->focusedChild = node("AXTextField", "", "AXSecureTextField");
  EXPECT_EQ(LiveControlsService::pressNow(mailProcess, *item, *mail),
            (Json{{"error", "secure_field"}, {"app", "Mail"}}));

  auto popup = node("AXPopUpButton", "Size");
  EXPECT_EQ(LiveControlsService::pressNow(mailProcess, *popup, *mail)["reason"], "opens_menu");
  auto dimmed = node("AXButton", "Go");
  dimmed->state().enabled = false;
  EXPECT_EQ(LiveControlsService::pressNow(mailProcess, *dimmed, *mail),
            (Json{{"error", "not_supported"},
                  {"reason", "dimmed"},
                  {"app", "Mail"},
                  {"control", "button \"Go\" (dimmed)"}}));
  auto plain = node("AXButton", "Go");
  EXPECT_EQ(LiveControlsService::pressNow(mailProcess, *plain, *mail)["reason"], "not_pressable");
  plain->actionNames = {"AXConfirm", "AXPick"};
  // No answer leaves open whether the app acted, so the result says `answered` false.
  plain->performStatus = ControlStatus::unanswered;
  Json late = LiveControlsService::pressNow(mailProcess, *plain, *mail);
  EXPECT_EQ(late["answered"], false);
  EXPECT_EQ(plain->performed, std::vector<std::string>{"AXPick"});
  plain->performStatus = ControlStatus::stale;
  EXPECT_EQ(LiveControlsService::pressNow(mailProcess, *plain, *mail),
            (Json{{"error", "stale"}, {"app", "Mail"}}));
}

// `took` tells whether the field shows the text after the set. The failed status makes `done` and
// `answered` false, yet the text arrived, which a caller should know before it tries again.
TEST_F(ControlsServiceTest, SetAndFocusBodies) {
  ControlProcess mailProcess = controls_test::app(kMail, "Mail", "com.apple.mail");
  auto field = node("AXTextField", "To");
  field->setStatus = ControlStatus::failed;  // reports a failure but shows the text
  EXPECT_EQ(LiveControlsService::setNow(mailProcess, *field, "bob"),
            (Json{{"done", false},
                  {"app", mailProcess.object()},
                  {"set", "text field \"To\" = \"bob\""},
                  {"answered", false},
                  {"took", true}}));
  auto label = node("AXStaticText", "Total");
  EXPECT_EQ(LiveControlsService::setNow(mailProcess, *label, "x")["reason"], "not_settable");
  auto button = node("AXButton", "Go");
  button->focusStatus = ControlStatus::unsupported;
  EXPECT_EQ(LiveControlsService::focusNow(mailProcess, *button, {}),
            (Json{{"error", "not_supported"}, {"reason", "not_focusable"}, {"app", "Mail"}}));
}

// The path names the bar item and the menu item; the AXMenu between them is skipped, and "window"
// matches without its capital. Plain "Extensions" finds nothing although an item has that title,
// while "Extensions..." with `command` reaches the item that ends in "…".
TEST_F(ControlsServiceTest, MenuPaths) {
  auto bar = node("AXMenuBar");
  mail->bar = bar;
  auto window = bar->add(node("AXMenuBarItem", "Window"));
  auto menu = window->add(node("AXMenu"));
  auto listed = menu->add(node("AXMenuItem", "Extensions"));
  // In AppKit `makeKeyAndOrderFront:` brings a window to the front, so this item stands for a
  // window and not for a command.
  listed->web["AXIdentifier"] = "makeKeyAndOrderFront:";
  auto command = menu->add(node("AXMenuItem", "Extensions\u2026"));
  command->actionNames = {"AXPick"};
  EXPECT_EQ(call(service.press(pressTarget({{"app", "Mail"}, {"menu", {"window", "Extensions"}}}))),
            (Json{{"error", "not_found"}, {"app", "Mail"}, {"menu", {"window", "Extensions"}}}));
  Json pressed =
      call(service.press(pressTarget({{"app", "Mail"}, {"menu", {"window", "Extensions..."}}, {"command", true}})));
  EXPECT_EQ(pressed["pressed"], "menu item \"Extensions\u2026\"");
  EXPECT_EQ(command->performed, std::vector<std::string>{"AXPick"});
}

TEST_F(ControlsServiceTest, OpenInTheBackground) {
  // The arguments' own refusals come as they are read, before the service is asked.
  auto thrown = [](Json args) {
    try {
      OpenArgs::read(args);
    } catch (const HelperFailure& refusal) {
      return refusal.message();
    }
    return std::string("read");
  };
  EXPECT_EQ(thrown(Json::object()), "Open an app or a link.");
  EXPECT_EQ(thrown({{"app", "Mail"}, {"url", "https://x.test"}}), "Open an app or a link.");
  // A link needs a scheme before the colon, and the scheme is compared without case: `FILE:` is
  // caught like `file:`.
  EXPECT_EQ(thrown({{"url", "no scheme"}}), "That is not a link.");
  EXPECT_EQ(thrown({{"url", "://x"}}), "That is not a link.");
  EXPECT_EQ(thrown({{"url", "FILE:///etc/passwd"}}), "Open a file with computer_apps open_file.");
  EXPECT_EQ(call(service.open(OpenArgs::read({{"app", "Nothing"}}))), (Json{{"error", "missing_app"}, {"app", "Nothing"}}));
  EXPECT_EQ(call(service.open(OpenArgs::read({{"url", "x-none:1"}}))), (Json{{"error", "missing_app"}, {"url", "x-none:1"}}));

  // The handler of the link is looked up first and its bundle id decides, so the refusal comes
  // before anything is opened. No process runs for it; the name comes from the file name.
  system->handlers["vantle://do"] = "/Applications/Vantle.app";
  system->bundles["/Applications/Vantle.app"] = "ai.vantle.app";
  EXPECT_EQ(call(service.open(OpenArgs::read({{"url", "vantle://do"}}))), (Json{{"error", "vantle"}, {"app", "Vantle"}}));
  EXPECT_TRUE(system->opened.empty());

  system->locations["Notes"] = "/Applications/Notes.app";
  system->openPid = kNotes;
  system->front = kNotes;
  EXPECT_EQ(call(service.open(OpenArgs::read({{"app", "Notes"}}))),
            (Json{{"done", true},
                  {"app", {{"name", "Notes"}, {"bundleId", "com.apple.Notes"}, {"pid", kNotes}}},
                  {"forward", true}}));
  // Without a pid the app is described from its location: the name from the path, the bundle id
  // from `bundles`, and 0 as the pid. `forward` is false although Notes is still in front, because
  // no opened pid is known.
  system->openPid = std::nullopt;
  system->bundles["/Applications/Notes.app"] = "com.apple.Notes";
  EXPECT_EQ(call(service.open(OpenArgs::read({{"app", "Notes"}}))),
            (Json{{"done", true},
                  {"app", {{"name", "Notes"}, {"bundleId", "com.apple.Notes"}, {"pid", 0}}},
                  {"forward", false}}));
}

}  // namespace
}  // namespace vantle::controls
