/*
 * Tests how Vantle gets installed in Chrome, against a scripted Chrome and a virtual clock, so
 * waits of many seconds take no real time. The first tests call single steps of ChromeInstall
 * through `flow_`; the later ones send a whole "chrome.installVantle" request through the schema
 * and the service. Both work on the same fake system and scene: a test sets the scene, runs a
 * step, then reads the outcome, the steps logged for the user and what the fake system recorded.
 * Hooks such as onPress and onStart change the scene in the middle of a run.
 */
#include "chrome/chrome_install.h"

#include <gtest/gtest.h>

#include "chrome/chrome_operations.h"
#include "chrome/live_chrome_switch_service.h"
#include "chrome/page_finders.h"
#include "chrome_scene.h"
#include "core/helper_failure.h"
#include "core/schema.h"
#include "fake_chrome.h"
#include "run_task.h"

namespace vantle {
namespace {

using namespace chrome_test;
using test_support::runTask;

constexpr int32_t kPid = WindowsSystem::kPid;

// Holds one fake Chrome with two ways into the code under test: `flow_` for a single step and
// `service_`, behind `table_`, for a whole install. GoogleTest builds a new fixture for each test,
// so hooks and scene settings do not carry over, but cases looped over inside one test do share
// them.
class InstallTest : public ::testing::Test {
 protected:
  // The deadline counts from the virtual time at the call, so a gate made later in a test starts
  // with its full allowance. Fractions of a second are kept to the millisecond: 1.0 gives 1000.
  std::shared_ptr<ActGate> gate(double seconds = 25) {
    return std::make_shared<ActGate>(time_.now() + std::chrono::milliseconds(int64_t(seconds * 1000)),
                                     time_.clock());
  }
  // Runs the task on `context_`, the same loop a test can post to when something has to happen in
  // the middle of an install.
  template <class T>
  T run(Awaitable<T> task) {
    return runTask(context_, std::move(task));
  }
  // A request that loads the unpacked folder, with 60 virtual seconds to finish. Tests change
  // single members of it, for example adding "listing" to go through the store.
  Json args() {
    return {{"app", std::to_string(kPid)},
            {"ids", {kWanted}},
            {"name", "Vantle"},
            {"before", time_.millis() + 60'000},
            {"folder", "/home/me/vantle-extension/"}};
  }
  // An install as the helper serves it: through its row's shape and decode.
  Json install(Json request) {
    // Since the request passes through admit, one with bad arguments throws HelperFailure here and
    // gives no answer to inspect.
    return run(table_.admit("chrome.installVantle", std::move(request))([](Json) {}));
  }
  // The keys posted, in order, picked out of a log that also holds other actions such as "start".
  // An empty result shows that no key was sent.
  std::vector<std::string> posts() {
    std::vector<std::string> found;
    for (const auto& line : system_->log)
      if (line.starts_with("post ")) found.push_back(line);
    return found;
  }

  // The order of these members matters, as they are built from top to bottom: the scene, the flow
  // and the service take `system_` and `time_` in their initializers, and the table takes the
  // service.
  asio::io_context context_;
  VirtualTime time_;
  std::shared_ptr<WindowsSystem> system_ = std::make_shared<WindowsSystem>();
  Scene scene_{system_};
  ChromeInstall flow_{system_, ChromeSwitchSettings{}, time_.sleep()};
  LiveChromeSwitchService service_{system_,      std::make_shared<MemoryNotes>(), time_.clock(),
                                   640,          [](int64_t) { return true; },    ChromeSwitchSettings{},
                                   time_.sleep()};
  RequestSchema table_{chromeOperations(service_)};
  Steps steps_;
};

// --- Waiting ---------------------------------------------------------------------------------

TEST_F(InstallTest, UntilCountsTriesAndPauses) {
  // The condition is checked at least once, even for 0 tries, and there is no pause after the last
  // check: 3 tries that fail make 3 checks and 2 pauses. A pass ends the wait at once, so passing
  // on the third of 8 also gives 3 checks and 2 pauses.
  const struct {
    int64_t tries;
    int passOn;  // the try that passes; 0: never
    int checks;
    int pauses;
    bool result;
  } cases[] = {
      {0, 0, 1, 0, false}, {1, 0, 1, 0, false}, {3, 0, 3, 2, false}, {8, 1, 1, 0, true}, {8, 3, 3, 2, true},
  };
  for (const auto& c : cases) {
    int checks = 0;
    time_.pauses = 0;
    // `checks` is raised before it is compared and so starts at 1, which is why a passOn of 0 is
    // never met.
    auto result = run(flow_.until(c.tries, gate(), [&] { return ++checks == c.passOn; }));
    EXPECT_EQ(result, c.result) << c.tries << " " << c.passOn;
    EXPECT_EQ(checks, c.checks) << c.tries << " " << c.passOn;
    EXPECT_EQ(time_.pauses, c.pauses) << c.tries << " " << c.passOn;
  }
}

TEST_F(InstallTest, UntilSkipsTheRestOnceTheGateCloses) {
  auto stopped = gate();
  stopped->stop();
  int checks = 0;
  // A gate that is closed from the start allows not even the first check, unlike 0 tries with an
  // open gate.
  EXPECT_FALSE(run(flow_.until(8, stopped, [&] { return ++checks, false; })));
  EXPECT_EQ(checks, 0);

  // The deadline falls in the pause after the second try: six tries skipped, no more pauses.
  auto closing = gate(1.0);
  // The third pause runs from 0.8 to 1.2 seconds and so crosses the deadline at 1.0; the tries
  // after it make no check and no pause. `checks` is still 0 from the stopped run, so the 3 below
  // belongs to this run alone.
  time_.pauses = 0;
  EXPECT_FALSE(run(flow_.until(8, closing, [&] { return ++checks, false; })));
  EXPECT_EQ(checks, 3);  // at 0, 0.4 and 0.8 seconds
  EXPECT_EQ(time_.pauses, 3);
}

// --- Bringing a profile forward -------------------------------------------------------------

TEST_F(InstallTest, BringForwardByTheProfilesMenu) {
  auto work = scene_.openWindow("Inbox - Google Chrome - Work");
  auto other = scene_.openWindow("Inbox - Google Chrome - Work 2");
  scene_.addProfile("Work", [&] { system_->app->main = work; });
  scene_.addProfile("Work 2");
  // Another process is in front, so the call has to activate Chrome as well as choose the window.
  // Pressing Work's item makes its window the main one through the hook given above.
  system_->front = 1;
  EXPECT_EQ(run(flow_.bringForward("Work", system_->app, kPid, gate(), steps_)), std::nullopt);
  EXPECT_EQ(steps_, (Steps{"pressed the profile's own item in Chrome's Profiles menu"}));
  EXPECT_EQ(system_->front, kPid);

  // Already in front: activated, nothing pressed or logged.
  steps_.clear();
  EXPECT_EQ(run(flow_.bringForward("Work", system_->app, kPid, gate(), steps_)), std::nullopt);
  EXPECT_TRUE(steps_.empty());

  // A title ending in "Work" alone, or "Work 2", is not Work's window.
  system_->app->main = other;
  // The new item has no hook that moves the main window. The press therefore leaves "Work 2" as
  // the main window, and the check of the title has to notice it.
  scene_.profilesMenu->kids.clear();
  scene_.addProfile("Work");
  EXPECT_EQ(run(flow_.bringForward("Work", system_->app, kPid, gate(), steps_)), "wrong_window");
}

TEST_F(InstallTest, BringForwardNeedsExactlyOneItem) {
  scene_.addProfile("Work");
  scene_.addProfile("Work");
  // Two items of the same name are refused just like none at all, since pressing either could
  // bring the wrong profile forward. The loop below confirms that no item was touched.
  EXPECT_EQ(run(flow_.bringForward("Work", system_->app, kPid, gate(), steps_)), "no_profile_item");
  EXPECT_EQ(run(flow_.bringForward("Home", system_->app, kPid, gate(), steps_)), "no_profile_item");
  for (const auto& item : scene_.profilesMenu->kids) EXPECT_TRUE(item->performed.empty());
}

// --- Sending keys ---------------------------------------------------------------------------

TEST_F(InstallTest, SendChecksInItsOrder) {
  // Each part makes one condition fail and expects its reason, and the order of the checks shows
  // where two fail together. The key may go out only when the conditions hold at the moment of
  // sending, because it acts on whatever window is then open.
  scene_.showExtensions(scene_.mainWindow());
  scene_.openFolderWindow();
  auto window = scene_.pageWindow;
  auto sheet = scene_.sheet;
  auto send = [&](std::shared_ptr<ActGate> g, std::optional<SendCondition> also = std::nullopt) {
    return run(flow_.send(SheetKey::goTo, 77, kPid, system_->app, window, sheet, g, also));
  };
  // Chrome behind and staying behind: activated, one pause, no key.
  system_->front = 1;
  system_->activates = false;
  time_.pauses = 0;
  EXPECT_EQ(send(gate()), "not_in_front");
  EXPECT_EQ(time_.pauses, 1);
  system_->activates = true;
  // The extra check fails: its reason.
  EXPECT_EQ(send(gate(), SendCondition{[] { return false; }, "path_changed"}), "path_changed");
  // A closed gate with the same window: stopped.
  auto closed = gate();
  closed->stop();
  // Chrome is in front again and the folder window is still there, so the closed gate is what
  // stops the key.
  EXPECT_EQ(send(closed), "stopped");
  EXPECT_TRUE(posts().empty());
  // All holds: posted once to the service.
  EXPECT_EQ(send(gate()), std::nullopt);
  EXPECT_EQ(posts(), (std::vector<std::string>{"post Command-Shift-G 77"}));
  // The folder window gone: window_changed, even with the gate closed.
  scene_.cancel->perform("AXPress");
  // Pressing Cancel removes the sheet while `closed` is still closed. Both conditions now fail,
  // and the window's reason must win. The count of posts stays at the one key sent before.
  EXPECT_EQ(send(closed), "window_changed");
  EXPECT_EQ(posts().size(), 1u);
}

// --- Finders --------------------------------------------------------------------------------

TEST_F(InstallTest, FindersKeepTheirLimits) {
  // 81 levels: the element at level 80 is beyond the search; at level 79 it is found.
  auto root = live("AXGroup");
  // The root is level 0, so 80 additions make a chain of 81 elements with `at` at level 80. The
  // budget of 20000 is far larger than the chain, so the first miss comes from the depth limit.
  std::shared_ptr<FakeNode> at = root;
  for (int level = 1; level <= 80; ++level) at = at->add(live("AXGroup"));
  at->web["AXDOMIdentifier"] = "deep";
  const Going always = [] { return true; };
  EXPECT_EQ(ChromeSwitch::element(root, "deep", 20000, always), nullptr);
  at->web.clear();
  auto parent = root;
  // Walks down 79 children to the last level that is searched. That element is the 80th in the
  // chain, which is why a budget of 79 elements ends just before it.
  for (int level = 1; level <= 79; ++level) parent = std::static_pointer_cast<LiveNode>(parent->kids.front());
  parent->web["AXDOMIdentifier"] = "deep";
  EXPECT_EQ(ChromeSwitch::element(root, "deep", 20000, always), parent);
  EXPECT_EQ(ChromeSwitch::element(root, "deep", 79, always), nullptr);  // the budget ends first

  // The folder window is a direct child sheet named "open-panel".
  auto window = live("AXWindow");
  // Two near misses: a direct sheet with another name, and a sheet with the right name one level
  // too deep. Neither may be taken for the folder window.
  window->add(withId(live("AXSheet"), "save-panel"));
  window->add(live("AXGroup"))->add(withId(live("AXSheet"), "open-panel"));
  EXPECT_EQ(ChromeSwitch::sheet(*window), nullptr);
  auto panel = window->add(withId(live("AXSheet"), "open-panel"));
  EXPECT_EQ(ChromeSwitch::sheet(*window), panel);
}

// --- Existing card and Developer mode -------------------------------------------------------

struct ExistingCase {
  const char* what;
  std::vector<Scene::Card> cards;
  bool added;
  bool strict;
  bool stuck;
  CardOutcome::Kind kind;
  std::string reason;
  int presses;
};

// `strict` decides what a card that is still being drawn means: strict fails with
// "cards_unsettled", lenient answers that there is no such card. Two cards that match by name
// alone give "several", and neither is pressed.
TEST_F(InstallTest, ExistingSettlesChoosesAndPresses) {
  const ExistingCase cases[] = {
      {"on", {{"Vantle", kWanted, "1"}}, false, true, false, CardOutcome::on, "", 0},
      {"off", {{"Vantle", kWanted, "0"}}, false, true, false, CardOutcome::pressed, "", 1},
      {"stuck", {{"Vantle", kWanted, "0"}}, false, true, true, CardOutcome::failed, "still_off", 1},
      {"empty", {}, false, true, false, CardOutcome::none, "", 0},
      {"drawing", {{"Other", kOther, ""}}, false, true, false, CardOutcome::failed, "cards_unsettled", 0},
      {"drawing, lenient", {{"Other", kOther, ""}}, false, false, false, CardOutcome::none, "", 0},
      {"added, missing", {{"Other", kOther, "1"}}, true, false, false, CardOutcome::none, "", 0},
      {"several", {{"Vantle", "", "0"}, {"Vantle", "", "0"}}, false, false, false, CardOutcome::several, "", 0},
  };
  for (const auto& c : cases) {
    scene_.cards = c.cards;
    scene_.stuck = c.stuck;
    scene_.showExtensions(scene_.mainWindow());
    steps_.clear();
    // The gate is longer than the usual 25 seconds, so that a case can use up its tries and give
    // its own reason before the deadline.
    auto result = run(flow_.existing(scene_.pageWindow, scene_.area, {kWanted}, "Vantle", c.added, c.strict,
                                     gate(100), steps_));
    EXPECT_EQ(result.kind, c.kind) << c.what;
    EXPECT_EQ(result.reason, c.reason) << c.what;
    EXPECT_EQ(steps_.size(), std::size_t(c.presses)) << c.what;
  }
}

TEST_F(InstallTest, ExistingNeedsTwoSameReadsOrFourEmpty) {
  // The pauses show the number of reads: 1 pause is two reads that agree, 3 pauses are four empty
  // reads. An empty page needs more proof, since it may just not have drawn its cards yet.
  const struct {
    std::vector<Scene::Card> cards;
    int pauses;  // one between each two reads
  } cases[] = {{{{"Vantle", kWanted, "1"}}, 1}, {{}, 3}};
  for (const auto& c : cases) {
    scene_.cards = c.cards;
    scene_.showExtensions(scene_.mainWindow());
    time_.pauses = 0;
    run(flow_.existing(scene_.pageWindow, scene_.area, {kWanted}, "Vantle", false, true, gate(), steps_));
    EXPECT_EQ(time_.pauses, c.pauses) << c.cards.size();
  }
}

TEST_F(InstallTest, ExistingAnswersStoppedAndNoPage) {
  scene_.cards = {{"Vantle", kWanted, "1"}};
  scene_.showExtensions(scene_.mainWindow());
  auto stopped = gate();
  stopped->stop();
  EXPECT_EQ(
      run(flow_.existing(scene_.pageWindow, scene_.area, {kWanted}, "Vantle", false, true, stopped, steps_))
          .reason,
      "stopped");
  // Kept from before the page is shown again. A caller that still holds this old area must get
  // "no_page" and not a result read from the new page.
  auto oldArea = scene_.area;
  scene_.showExtensions(scene_.mainWindow());  // the page was rebuilt: another web area
  EXPECT_EQ(run(flow_.existing(scene_.pageWindow, oldArea, {kWanted}, "Vantle", false, true, gate(), steps_))
                .reason,
            "no_page");
}

TEST_F(InstallTest, DeveloperMode) {
  scene_.showExtensions(scene_.mainWindow());
  // True needs both parts: the switch was pressed and "Load unpacked" then appeared. The step is
  // logged for the press itself, so it can stand in the log although the result is false, as the
  // last part shows.
  EXPECT_TRUE(run(flow_.pressDeveloperMode(scene_.pageWindow, scene_.area, gate(), steps_)));
  EXPECT_EQ(steps_, (Steps{"turned on Developer mode"}));

  // Already on: true at once, nothing logged.
  steps_.clear();
  EXPECT_TRUE(run(flow_.pressDeveloperMode(scene_.pageWindow, scene_.area, gate(), steps_)));
  EXPECT_TRUE(steps_.empty());

  // An unanswered press does not count.
  scene_.devModeOn = false;
  // The earlier press left the mode on, so it is set off and the page is shown again before the
  // press is made to go unanswered.
  scene_.showExtensions(scene_.mainWindow());
  scene_.devMode->performStatus = ControlStatus::unanswered;
  EXPECT_FALSE(run(flow_.pressDeveloperMode(scene_.pageWindow, scene_.area, gate(), steps_)));
  EXPECT_TRUE(steps_.empty());

  // On, but no "Load unpacked" within the tries: false after the step.
  scene_.devModeOpens = false;
  scene_.showExtensions(scene_.mainWindow());
  EXPECT_FALSE(run(flow_.pressDeveloperMode(scene_.pageWindow, scene_.area, gate(), steps_)));
  EXPECT_EQ(steps_, (Steps{"turned on Developer mode"}));
}

// --- File access on Details -----------------------------------------------------------------

TEST_F(InstallTest, FileAccessOnDetails) {
  // `store` tells whether the card has the Store's id, here kWanted, and `access` what was learned
  // of the file switch. The two are separate: a page in another language still gives true with
  // "not_read". Vantle's own copy, kOther, gives false, and its switch is left alone although it
  // is shown and off.
  const struct {
    const char* what;
    std::string cardId;
    bool english;
    bool shown;
    std::string value;
    bool stuck;
    FileAccess result;
    Steps steps;
  } cases[] = {
      {"turned on",
       kWanted,
       true,
       true,
       "0",
       false,
       {true, "turned_on"},
       {"pressed Details on the Vantle card", "pressed Allow access to file URLs on Details"}},
      {"already on", kWanted, true, true, "1", false, {true, "on"}, {"pressed Details on the Vantle card"}},
      {"no switch",
       kWanted,
       true,
       false,
       "0",
       false,
       {true, "no_switch"},
       {"pressed Details on the Vantle card",
        "read Details: Chrome shows no Allow access to file URLs switch for this copy"}},
      {"not English",
       kWanted,
       false,
       true,
       "0",
       false,
       {true, "not_read"},
       {"pressed Details on the Vantle card",
        "read Details: its words are not an English Chrome's, so its file URLs were not read"}},
      {"other copy",
       kOther,
       true,
       true,
       "0",
       false,
       {false, "not_read"},
       {"pressed Details on the Vantle card",
        "read Details: this card is Vantle's own copy, loaded unpacked, not the Store's"}},
  };
  for (const auto& c : cases) {
    scene_.cards = {{"Vantle", c.cardId, "1"}};
    // The scene's settings must be in place before showExtensions draws the page for this case.
    scene_.englishPage = c.english;
    scene_.fileSwitchShown = c.shown;
    scene_.fileValue = c.value;
    scene_.showExtensions(scene_.mainWindow());
    steps_.clear();
    auto result = run(flow_.fileAccess(scene_.pageWindow, scene_.area, kWanted, {kWanted, kOther}, "Vantle",
                                       gate(), steps_));
    EXPECT_EQ(result.store, c.result.store) << c.what;
    EXPECT_EQ(result.access, c.result.access) << c.what;
    EXPECT_EQ(steps_, c.steps) << c.what;
  }
}

TEST_F(InstallTest, AStopWhileTheFileSwitchIsConfirmedLeavesItNotRead) {
  // Stopped right after the press, before Chrome shows the switch on: its state was not seen.
  scene_.cards = {{"Vantle", kWanted, "1"}};
  scene_.showExtensions(scene_.mainWindow());
  auto stopping = gate();
  // The hook runs during the press, so the gate is open when the switch is pressed and closed when
  // the result would be confirmed. The press is therefore still logged, but "turned_on" may not be
  // claimed.
  scene_.onFilePress = [stopping] { stopping->stop(); };
  auto result = run(
      flow_.fileAccess(scene_.pageWindow, scene_.area, kWanted, {kWanted, kOther}, "Vantle", stopping, steps_));
  EXPECT_TRUE(result.store);
  EXPECT_EQ(result.access, "not_read");
  EXPECT_EQ(steps_, (Steps{"pressed Details on the Vantle card", "pressed Allow access to file URLs on Details"}));
}

TEST_F(InstallTest, FileAccessLeavesAnotherCopysPageAlone) {
  scene_.cards = {{"Vantle", kWanted, "1"}};
  scene_.showExtensions(scene_.mainWindow());
  // Details of the other copy is already open before the call. The id on that page is not the
  // Store's, so nothing is pressed, not even a Details button, and the log stays empty.
  scene_.showDetails(kOther);
  auto result = run(
      flow_.fileAccess(scene_.pageWindow, scene_.area, kWanted, {kWanted, kOther}, "Vantle", gate(), steps_));
  EXPECT_FALSE(result.store);
  EXPECT_EQ(result.access, "not_read");
  EXPECT_TRUE(steps_.empty());
}

// --- The store add --------------------------------------------------------------------------

TEST_F(InstallTest, ListingAddresses) {
  // An accepted address comes back with ?hl=en added, so that the page's buttons carry the English
  // words looked for. The part between "detail" and the id may be left out.
  const std::vector<std::string> ids{kWanted};
  EXPECT_EQ(ChromeSwitch::listing(kListing, ids)->page, kListing + "?hl=en");
  EXPECT_EQ(ChromeSwitch::listing("https://chromewebstore.google.com/detail/" + kWanted, ids)->id, kWanted);
  for (const std::string& bad :
       {kListing + "?x=1", kListing + "#top", "https://chromewebstore.google.com:443/detail/v/" + kWanted,
        "https://me@chromewebstore.google.com/detail/v/" + kWanted, "http" + kListing.substr(5),
        "https://chromewebstore.google.com/detail/v/" + kOther, kListing + std::string(300, 'a')})
    EXPECT_EQ(ChromeSwitch::listing(bad, ids), std::nullopt) << bad;
  // Repeated and trailing slashes are ignored. Among the refused paths, 31 letters and one more
  // make the right length of 32, so it is the last letter that fails: extension ids use the small
  // letters a to p.
  EXPECT_EQ(ChromeSwitch::listed("//detail//x/" + kWanted + "/"), kWanted);
  for (const std::string& bad :
       {"/detail/a/b/" + kWanted, "/details/" + kWanted, "/detail/" + std::string(31, 'a') + "q",
        "/detail/" + std::string(31, 'a') + "A"})
    EXPECT_EQ(ChromeSwitch::listed(bad), std::nullopt) << bad;
}

TEST_F(InstallTest, StoreAddSteps) {
  // storeOpens sets what the fake Chrome does when it is started, so it has to come before start.
  // The test starts Chrome itself because addFromStore expects the listing's window to be open
  // already.
  scene_.storeOpens();
  system_->start("", std::nullopt, kListing + "?hl=en");
  auto result = run(
      flow_.addFromStore(scene_.storeWindow, system_->app, kWanted, "Vantle", "Person 1", gate(), steps_));
  EXPECT_EQ(result.kind, StoreAddOutcome::added);
  EXPECT_EQ(steps_, (Steps{"pressed Add to Chrome on Vantle's page in the Chrome Web Store",
                           "pressed Add extension in Chrome's own box"}));
}

TEST_F(InstallTest, StoreAddReasons) {
  // "Remove from Chrome" means the extension is there already, and that holds even with the button
  // off; "Add to Chrome" with the button off is a failure. In the last case the window belongs to
  // another profile than "Work", so the listing being right does not help.
  const struct {
    const char* what;
    std::string button;
    bool enabled;
    bool caution;
    std::optional<std::string> profile;
    StoreAddOutcome::Kind kind;
    std::string reason;
  } cases[] = {
      {"already", "Remove from Chrome", false, false, std::nullopt, StoreAddOutcome::already, ""},
      {"button off", "Add to Chrome", false, false, std::nullopt, StoreAddOutcome::failed, "store_button_off"},
      {"no button", "Get", true, false, std::nullopt, StoreAddOutcome::failed, "store_no_button"},
      {"caution", "Add to Chrome", true, true, std::nullopt, StoreAddOutcome::failed, "caution_window"},
      {"wrong profile", "Add to Chrome", true, false, "Work", StoreAddOutcome::failed, "wrong_window"},
  };
  for (const auto& c : cases) {
    scene_.caution = c.caution;
    scene_.storeOpens(c.button);
    system_->start("", std::nullopt, kListing + "?hl=en");
    // Set after start, which opens the page with the button that this case changes.
    scene_.storeButton->state().enabled = c.enabled;
    steps_.clear();
    auto result = run(flow_.addFromStore(scene_.storeWindow, system_->app, kWanted, "Vantle", c.profile,
                                         gate(100), steps_));
    EXPECT_EQ(result.kind, c.kind) << c.what;
    EXPECT_EQ(result.reason, c.reason) << c.what;
  }
}

TEST_F(InstallTest, StoreAddBoxRules) {
  // A box with three buttons is no add box; a page of another listing is unreachable.
  scene_.storeOpens();
  system_->start("", std::nullopt, kListing + "?hl=en");
  // The box is opened by the button's press, and the hook then adds a third button to it. A box
  // that does not look as expected is left unanswered, and the add fails with "no_add_box".
  scene_.storeButton->onPress = [this] {
    scene_.openAddBox();
    scene_.box->add(live("AXButton", "Report"));
  };
  EXPECT_EQ(run(flow_.addFromStore(scene_.storeWindow, system_->app, kWanted, "Vantle", std::nullopt,
                                   gate(100), steps_))
                .reason,
            "no_add_box");
  // The page on show is still kWanted's listing while the call asks for kOther, so the id in the
  // page's address does not match.
  EXPECT_EQ(run(flow_.addFromStore(scene_.storeWindow, system_->app, kOther, "Vantle", std::nullopt,
                                   gate(100), steps_))
                .reason,
            "store_unreachable");
}

TEST_F(InstallTest, StoreAddBoxThatStaysOrStaysOff) {
  // The two ways the add button can fail: it stays off, so it cannot be pressed, or it is pressed
  // and the box does not close. Removing onPress gives the second, as nothing then reacts to the
  // press.
  const struct {
    const char* what;
    std::function<void(FakeNode&)> change;  // made to the add button
    std::string reason;
  } cases[] = {
      {"off", [](FakeNode& add) { add.state().enabled = false; }, "add_box_off"},
      {"stays", [](FakeNode& add) { static_cast<LiveNode&>(add).onPress = nullptr; }, "add_box_stayed"},
  };
  for (const auto& c : cases) {
    scene_.storeOpens();
    system_->start("", std::nullopt, kListing + "?hl=en");
    scene_.storeButton->onPress = [this, &c] {
      scene_.openAddBox();
      // The add button is the box's last child. `c` may be captured by reference, since the press
      // comes within this same turn of the loop.
      c.change(*scene_.box->kids.back());
    };
    steps_.clear();
    auto result = run(flow_.addFromStore(scene_.storeWindow, system_->app, kWanted, "Vantle", std::nullopt,
                                         gate(100), steps_));
    EXPECT_EQ(result.reason, c.reason) << c.what;
  }
}

// --- The whole install ----------------------------------------------------------------------

TEST_F(InstallTest, ArgumentsAreCheckedFirst) {
  // One bad argument at a time: a relative folder, a profile folder that climbs up or has a
  // separator, a listing on another host, and no folder at all. The empty log at the end shows
  // that Chrome was not touched before the refusal.
  for (auto change : std::vector<std::function<void(Json&)>>{
           [](Json& a) { a["folder"] = "relative/path"; },
           [](Json& a) { a["profileFolder"] = ".."; },
           [](Json& a) { a["profileFolder"] = "a/b"; },
           [](Json& a) { a["listing"] = "https://example.com/detail/" + kWanted; },
           [](Json& a) { a.erase("folder"); },
       }) {
    auto request = args();
    change(request);
    EXPECT_THROW(install(request), HelperFailure);
  }
  EXPECT_TRUE(system_->log.empty());
}

TEST_F(InstallTest, ExistingCardAlreadyOn) {
  scene_.cards = {{"Vantle", kWanted, "1"}};
  auto request = args();
  request["unpacked"] = false;
  auto answer = install(request);
  EXPECT_EQ(answer["installed"], true);
  EXPECT_EQ(answer["added"], false);
  // "pressed" speaks of the card's own switch, which was on already. It stays false although the
  // switch for file URLs was pressed, as the steps show.
  EXPECT_EQ(answer["pressed"], false);
  EXPECT_EQ(answer["store"], true);
  EXPECT_EQ(answer["fileAccess"], "turned_on");
  EXPECT_EQ(answer["steps"],
            (Json{"pressed File, New Window in the profile in front", "pressed Window, Extensions",
                  "pressed Details on the Vantle card", "pressed Allow access to file URLs on Details"}));
  EXPECT_EQ(answer["pid"], kPid);
  EXPECT_EQ(answer["screenReader"], "was_on");
}

TEST_F(InstallTest, InstallsThroughTheStore) {
  scene_.storeOpens();
  auto request = args();
  request["listing"] = kListing;
  request["profileFolder"] = "Profile 1";
  request["profile"] = "Person 1";
  // Wraps the hook that storeOpens has set. A start without a page opens a new tab window for the
  // profile, and one with a page goes on to the earlier hook. `open` takes its copy before the
  // assignment replaces onStart, so the new hook does not call itself.
  system_->onStart = [this, open = system_->onStart](const std::optional<std::string>& profile,
                                                     const std::optional<std::string>& page) {
    if (!page) {
      scene_.openWindow("New Tab - Google Chrome - Person 1");
      return true;
    }
    return open(profile, page);
  };
  auto answer = install(request);
  EXPECT_EQ(answer["installed"], true) << answer.dump();
  EXPECT_EQ(answer["added"], true);
  EXPECT_EQ(answer["fileAccess"], "turned_on");
  EXPECT_EQ(answer["steps"][0], "started Chrome's own program for the profile Profile 1");
  EXPECT_EQ(
      answer["steps"][2],
      "started Chrome's own program for the profile Profile 1, with Vantle's page in the Chrome Web Store");
  // Chrome is started twice: first for the profile alone, where the log writes a dash for the
  // missing page, then with the listing.
  EXPECT_EQ(system_->log[0], "start Profile 1 -");
  EXPECT_EQ(system_->log[2], "start Profile 1 " + kListing + "?hl=en");
}

TEST_F(InstallTest, CautionWindowEndsTheStoreInstall) {
  scene_.storeOpens();
  scene_.caution = true;
  auto request = args();
  request["listing"] = kListing;
  auto answer = install(request);
  // The window is reported and left for the user to answer. "listingOpened" is true as the listing
  // was on screen by then, and the last step says that nothing was pressed.
  EXPECT_EQ(answer["reason"], "caution_window");
  EXPECT_EQ(answer["listingOpened"], true);
  auto steps = answer["steps"];
  EXPECT_EQ(steps[steps.size() - 1],
            "read Chrome's Proceed with caution window, raised by Enhanced Safe Browsing, and pressed "
            "nothing in it");
}

TEST_F(InstallTest, TheCautionWindowOutlivesTheDeadline) {
  // The deadline passes as the caution window is read: its reason still stands, as it says more.
  scene_.storeOpens();
  scene_.caution = true;
  // args() allows 60 seconds from the moment it is made, so this one jump of 60 seconds uses up
  // the whole allowance.
  scene_.onCaution = [this] { time_.advance(std::chrono::seconds(60)); };
  auto request = args();
  request["listing"] = kListing;
  EXPECT_EQ(install(request)["reason"], "caution_window");
  // Any other reason after the deadline is "timed_out".
  scene_.caution = false;
  scene_.onCaution = nullptr;
  scene_.storeButton = nullptr;
  scene_.storeOpens("Add to Chrome");
  scene_.newWindow->onPress = [this] {
    scene_.openWindow("New Tab - Google Chrome - Person 1");
    time_.advance(std::chrono::seconds(60));
  };
  EXPECT_EQ(install(request)["reason"], "timed_out");
}

TEST_F(InstallTest, LoadsUnpacked) {
  // The whole answer is compared, so a member that is added, lost or renamed fails here.
  // Installing from a folder gives no "store" or "fileAccess", which the Store's way does.
  auto answer = install(args());
  EXPECT_EQ(answer,
            (Json{{"installed", true},
                  {"added", true},
                  {"pressed", false},
                  {"pid", kPid},
                  {"screenReader", "was_on"},
                  {"steps",
                   {"pressed File, New Window in the profile in front", "pressed Window, Extensions",
                    "turned on Developer mode", "pressed Load unpacked",
                    "posted Command-Shift-G to the folder window's own service, process 4242",
                    "set the folder's path through Accessibility",
                    "posted Return to the folder window's own service, process 4242", "pressed Select"}}}));
  EXPECT_EQ(scene_.field->setTexts, (std::vector<std::string>{"/home/me/vantle-extension/"}));
  EXPECT_EQ(posts(), (std::vector<std::string>{"post Command-Shift-G 4242", "post Return 4242"}));
}

TEST_F(InstallTest, TwoServicesAndNoNewOneCancelTheFolderWindow) {
  // Two services run already and the folder window brings no new one, so there is no telling which
  // of them owns it. The flow sends no key to a guess and closes the window it opened.
  system_->panels = {1, 2};
  scene_.newService = false;
  auto answer = install(args());
  EXPECT_EQ(answer["reason"], "no_panel_service");
  EXPECT_EQ(answer["steps"].back(), "pressed Cancel in the folder window");
  EXPECT_TRUE(posts().empty());
}

TEST_F(InstallTest, AnAlreadyRunningServiceIsTakenWhenItIsTheOnlyOne) {
  // With a single service the choice is clear, even though it was running before the folder window
  // opened.
  system_->panels = {scene_.service};
  EXPECT_EQ(install(args())["installed"], true);
}

TEST_F(InstallTest, APanelThatIgnoresTheKeysIsCancelled) {
  // The key is posted but the field for the path does not appear. Giving up has to clean up too:
  // one child left in the window means that the sheet is gone.
  scene_.panelAnswers = false;
  auto answer = install(args());
  EXPECT_EQ(answer["reason"], "no_go_to");
  EXPECT_EQ(answer["steps"].back(), "pressed Cancel in the folder window");
  EXPECT_TRUE(scene_.pageWindow->kids.size() == 1);  // the sheet is gone
}

TEST_F(InstallTest, NothingIsCancelledAfterSelect) {
  // Select closes the folder window, so when no card follows there is nothing left to cancel, and
  // Select must stay the last step.
  scene_.selectAdds = false;
  auto answer = install(args());
  EXPECT_EQ(answer["reason"], "no_card");
  EXPECT_EQ(answer["steps"].back(), "pressed Select");
}

TEST_F(InstallTest, ChromeBehindAtTheKeyIsNotInFront) {
  // Chrome falls behind right after the new window opens, yet the steps go on as far as the folder
  // window. Those presses go through Accessibility; the first key is what needs Chrome in front,
  // so the failure shows there.
  scene_.newWindow->onPress = [this] {
    scene_.openWindow("New Tab - Google Chrome - Person 1");
    system_->front = 1;  // the user clicked into another app
    system_->activates = false;
  };
  auto answer = install(args());
  EXPECT_EQ(answer["reason"], "not_in_front");
  EXPECT_EQ(answer["steps"].back(), "pressed Cancel in the folder window");
}

TEST_F(InstallTest, AStopWhileTheFolderWindowIsOpenLeavesItOpen) {
  // The stop is queued on the loop and not called from inside the post, so the key's step is
  // logged before the stop takes effect. Unlike the failures above, a stop leaves the folder
  // window as it is and does not press Cancel.
  scene_.afterPost = [this](SheetKey) { asio::post(context_, [this] { service_.stop(); }); };
  auto answer = install(args());
  EXPECT_EQ(answer["reason"], "stopped");
  EXPECT_EQ(answer["steps"].back(),
            "posted Command-Shift-G to the folder window's own service, process 4242");
  EXPECT_TRUE(scene_.cancel->performed.empty());
}

TEST_F(InstallTest, DeadlinePassingGivesTimedOut) {
  scene_.devModeOpens = false;  // Developer mode's confirmation waits for "Load unpacked"
  auto request = args();
  // Three seconds are less than the wait for "Load unpacked" takes, so the deadline ends the
  // install before that wait can fail for its own reason.
  request["before"] = time_.millis() + 3000;
  auto answer = install(request);
  EXPECT_EQ(answer["installed"], false);
  EXPECT_EQ(answer["reason"], "timed_out");
}

TEST_F(InstallTest, NewWindowsAreCounted) {
  // Two new windows at once: "several_windows" without further polling.
  scene_.newWindow->onPress = [this] {
    scene_.openWindow("A - Google Chrome - Person 1");
    scene_.openWindow("B - Google Chrome - Person 1");
  };
  // With two new windows there is no telling which one the install opened, so it does not choose
  // between them.
  EXPECT_EQ(install(args())["reason"], "several_windows");
  // A window that never becomes the main one: "wrong_window".
  scene_.newWindow->onPress = [this] {
    // Opening a window makes it the main one, so the earlier main window is remembered first and
    // then put back.
    auto main = scene_.mainWindow();
    scene_.openWindow("A - Google Chrome - Person 1");
    system_->app->main = main;
  };
  EXPECT_EQ(install(args())["reason"], "wrong_window");
  // Without Chrome's program the install fails with its own reason, whatever the hook on New
  // Window would have done.
  system_->hasProgram = false;
  EXPECT_EQ(install(args())["reason"], "no_program");
}

}  // namespace
}  // namespace vantle
