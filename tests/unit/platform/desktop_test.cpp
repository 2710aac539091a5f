// The simulated desktop: state folder parsing, change detection, elements, workspace, grants.
#include "platform/desktop.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include "platform/ax.h"
#include "platform/privacy.h"
#include "platform/workspace.h"
#include "temp_desktop.h"

namespace vantle::platform {
namespace {

// The lowest pid a simulated app may have; an entry with a lower one is not listed.
constexpr int32_t kMail = kFirstSimulatedPid;
constexpr int32_t kNotes = kFirstSimulatedPid + 1;

// Gives each test a fresh state folder, short ways to write and read its files, and the desktop
// that reads them.
class DesktopTest : public ::testing::Test {
 protected:
  void write(const std::string& name, const Json& doc) { temp_.write(name, doc); }
  Json file(const std::string& name) { return temp_.file(name); }
  std::vector<Json> effects() { return temp_.effects(); }
  // Without this grant every element message answers apiDisabled.
  void trust() { write("grants.json", {{"accessibility", true}}); }

  test_support::TempDesktop temp_;
  // This and the pointer below are initialized from temp_, so temp_ must stay declared before
  // them.
  const std::string folder_ = temp_.folder();
  Desktop* desktop_ = &temp_.desktop();
};

// With no state files, each question still gets an answer: empty lists, no front app, and
// permissions that are refused or undecided.
TEST_F(DesktopTest, AbsentStateIsAnEmptyMacWithNothingGranted) {
  EXPECT_TRUE(runningApplications(*desktop_).empty());
  EXPECT_FALSE(frontmostApplication(*desktop_));
  EXPECT_TRUE(screens(*desktop_).empty());
  EXPECT_FALSE(accessibilityTrusted(*desktop_));
  EXPECT_FALSE(screenCaptureAccess(*desktop_));
  // Undecided is 2 here but 0 for contacts and calendar; a denied input monitoring prompt reads as
  // 1.
  EXPECT_EQ(inputMonitoringAccess(*desktop_), 2);
  EXPECT_EQ(contactsAuthorization(*desktop_), 0);
  EXPECT_EQ(calendarAuthorization(*desktop_), 0);
  EXPECT_FALSE(applicationPath("com.apple.mail", *desktop_));
}

TEST_F(DesktopTest, AppsKeepTheirOrderAndOnlyPidsAboveTheKernelLimit) {
  write("apps.json", {{"front", kNotes},
                      {"running",
                       {{{"pid", kNotes}, {"name", "Notes"}, {"bundleId", "com.apple.Notes"}},
                        {{"pid", 1}, {"name", "Real"}},
                        {{"pid", kMail},
                         {"name", "Mail"},
                         {"bundleId", "com.apple.mail"},
                         {"policy", "accessory"},
                         {"hidden", true}}}}});
  auto apps = runningApplications(*desktop_);
  // The entry with pid 1 is dropped. The other two keep the order of the file, with Notes first
  // although its pid is the higher one.
  ASSERT_EQ(apps.size(), 2u);
  EXPECT_EQ(apps[0].name, "Notes");
  EXPECT_TRUE(apps[0].active);
  EXPECT_EQ(apps[1].policy, ActivationPolicy::accessory);
  EXPECT_TRUE(apps[1].hidden);
  EXPECT_EQ(frontmostApplication(*desktop_)->pid, kNotes);
}

TEST_F(DesktopTest, AChangedFileIsSeenByTheNextRead) {
  write("displays.json", {{"displays", {{{"id", 1}, {"width", 1440}, {"height", 900}, {"scale", 2}}}}});
  ASSERT_EQ(screens(*desktop_).size(), 1u);
  // A display without an id is kept and reports none, and an x left of the origin stays negative.
  write("displays.json", {{"displays", {{{"width", 1}}, {{"id", 7}, {"x", -1920}}}}});
  auto list = screens(*desktop_);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_FALSE(list[0].displayId);
  EXPECT_EQ(list[1].displayId, 7u);
  EXPECT_EQ(list[1].x, -1920);
  // Removing the whole folder reads as no displays, and the same desktop object must pick the
  // folder up again once it is written anew.
  std::filesystem::remove_all(folder_);
  EXPECT_TRUE(screens(*desktop_).empty());
  write("displays.json", {{"displays", {{{"id", 3}}}}});
  EXPECT_EQ(screens(*desktop_).size(), 1u);
}

TEST_F(DesktopTest, OnlyAChangedStateFileMakesANewReading) {
  write("apps.json", {{"running", {{{"pid", kMail}, {"name", "Mail"}}}}});
  // Readings are compared by pointer from here on: the same pointer means that no new reading was
  // made.
  auto first = desktop_->state();
  std::ofstream(folder_ + "/.apps.json") << "{}";  // a writer's copy, not renamed yet
  EXPECT_EQ(desktop_->state().get(), first.get());
  // The file is written again, but equal contents do not count as a change.
  write("apps.json", *first->files.at("apps.json"));  // the same contents again
  EXPECT_EQ(desktop_->state().get(), first.get());
  write("grants.json", {{"accessibility", true}});
  auto next = desktop_->state();
  EXPECT_NE(next.get(), first.get());
  EXPECT_TRUE(next->grants.accessibility);
  ASSERT_EQ(next->files.size(), 2u);
  EXPECT_EQ(next->files.at("apps.json"), first->files.at("apps.json"));  // kept, not read again
  EXPECT_EQ(*next->files.at("grants.json"), (Json{{"accessibility", true}}));
  ASSERT_EQ(next->running.size(), 1u);  // the file kept is parsed as before
  EXPECT_EQ(next->running[0].name, "Mail");
}

// A change to a file the snapshot does not parse (the tap's, rewritten every few milliseconds
// while a recording runs) keeps the apps as they were parsed, element trees and all; a change to
// the apps parses them again.
TEST_F(DesktopTest, OnlyAChangeToTheAppsParsesTheAppsAgain) {
  write("apps.json", {{"running", {{{"pid", kMail}, {"name", "Mail"}, {"ax", {{"title", "Inbox"}}}}}}});
  auto first = desktop_->state();
  ASSERT_EQ(first->running.size(), 1u);
  // This gives a new reading, since the set of files changed, but the apps in it must share the
  // tree already parsed.
  write("input.json", {{"secureInput", false}});
  auto next = desktop_->state();
  ASSERT_NE(next.get(), first.get());
  ASSERT_EQ(next->running.size(), 1u);
  EXPECT_EQ(next->running[0].tree.get(), first->running[0].tree.get());
  EXPECT_EQ(next->files.count("input.json"), 1u);
  write("apps.json", {{"running", {{{"pid", kMail}, {"name", "Mail"}, {"ax", {{"title", "Sent"}}}}}}});
  auto third = desktop_->state();
  ASSERT_EQ(third->running.size(), 1u);
  // A new title in apps.json must give both a new tree and a new source; sharing either would show
  // the old title.
  EXPECT_NE(third->running[0].tree.get(), first->running[0].tree.get());
  EXPECT_NE(third->running[0].tree->source, first->running[0].tree->source);
}

TEST_F(DesktopTest, ElementsAnswerWithTypedAttributesChildrenAndErrors) {
  trust();
  // Covers each kind of attribute: a frame, a typed URL, a stored error, a null, a hidden child,
  // and a reference back to the window by its id.
  Json tree = {{"title", "Mail"},
               {"children",
                {{{"id", "win"},
                  {"role", "AXWindow"},
                  {"frame", {10, 20, 300, 200}},
                  {"attributes",
                   {{"AXURL", {{"url", "https://x.test/"}}},
                    {"AXBroken", {{"error", -25204}}},
                    {"AXNothing", nullptr}}},
                  {"children", {{{"role", "AXButton"}, {"hidden", true}}, {{"ref", "win"}}}}},
                 {{"role", "AXCheckBox"}, {"value", 1}}}}};
  write("apps.json", {{"running", {{{"pid", kMail}, {"name", "Mail"}, {"ax", tree}}}}});
  auto app = AXElement::application(*desktop_, kMail);
  AXValue v;
  ASSERT_EQ(app->copyAttribute("AXRole", v), AXError::success);
  // The tree gives the app no role, so this one is supplied for it.
  EXPECT_EQ(*v.as<std::string>(), "AXApplication");
  ASSERT_EQ(app->copyAttribute("AXChildren", v), AXError::success);
  auto children = *v.as<AXList>();
  ASSERT_EQ(children.size(), 2u);
  auto window = *children[0].as<AXElementPtr>();
  EXPECT_EQ(window->messagingTimeout(), AXElement::kDefaultTimeout);
  ASSERT_EQ(window->copyAttribute("AXPosition", v), AXError::success);
  // The position is the first two numbers of the frame 10, 20, 300, 200, so y is 20.
  EXPECT_EQ(v.as<AXPoint>()->y, 20);
  ASSERT_EQ(window->copyAttribute("AXURL", v), AXError::success);
  EXPECT_EQ(v.as<AXUrl>()->text, "https://x.test/");
  // The stored code -25204 comes back as the result of the call, not as a value.
  EXPECT_EQ(window->copyAttribute("AXBroken", v), AXError::cannotComplete);
  // An attribute set to null is known but has no value, while one the tree does not mention is
  // unsupported.
  EXPECT_EQ(window->copyAttribute("AXNothing", v), AXError::noValue);
  EXPECT_EQ(window->copyAttribute("AXHelp", v), AXError::attributeUnsupported);
  // The hidden button is left out; the cycle back to the window names the same element.
  ASSERT_EQ(window->copyAttribute("AXChildren", v), AXError::success);
  ASSERT_EQ(v.as<AXList>()->size(), 1u);
  EXPECT_TRUE((*(*v.as<AXList>())[0].as<AXElementPtr>())->equals(*window));
  AXList many;
  // The call as a whole succeeds even though one attribute fails. Each name has its slot, in the
  // order asked, holding either the value or an error value.
  ASSERT_EQ((*children[1].as<AXElementPtr>())->copyMultipleAttributes({"AXValue", "AXTitle"}, many),
            AXError::success);
  EXPECT_EQ(*many[0].as<double>(), 1);
  EXPECT_EQ(many[1].as<AXErrorValue>()->code, AXError::attributeUnsupported);
}

TEST_F(DesktopTest, MessagesNeedTrustAndALiveElement) {
  write("apps.json", {{"running", {{{"pid", kMail}, {"name", "Mail"}}}}});
  AXValue v;
  EXPECT_EQ(AXElement::application(*desktop_, kMail)->copyAttribute("AXRole", v), AXError::apiDisabled);
  write("grants.json", {{"accessibility", true}});
  EXPECT_EQ(AXElement::application(*desktop_, kMail)->copyAttribute("AXRole", v), AXError::success);
  // An element can be made for a pid that is not running; the failure shows only when it is sent a
  // message.
  EXPECT_EQ(AXElement::application(*desktop_, kNotes)->copyAttribute("AXRole", v), AXError::invalidElement);
}

// A pin holds one reading of the folder for the thread that made it; elements found in one
// reading are looked up again in the next, so an app that quit meanwhile no longer answers.
TEST_F(DesktopTest, APinHoldsOneReadingAndElementsFollowTheNext) {
  trust();
  // The window has no id here, so it must be found again by other means once the folder is read
  // anew.
  const Json tree = {{"children", {{{"role", "AXWindow"}, {"title", "Inbox"}}}}};
  write("apps.json", {{"running", {{{"pid", kMail}, {"name", "Mail"}, {"ax", tree}}}}});
  AXValue v;
  ASSERT_EQ(AXElement::application(*desktop_, kMail)->copyAttribute("AXChildren", v), AXError::success);
  auto window = *(*v.as<AXList>())[0].as<AXElementPtr>();
  {
    // The pin lasts until the end of this block, and reads on this thread keep to the reading it
    // holds.
    auto pin = window->holdView();
    write("apps.json", {{"running", Json::array()}});
    ASSERT_EQ(window->copyAttribute("AXTitle", v), AXError::success);  // still the pinned reading
    EXPECT_EQ(*v.as<std::string>(), "Inbox");
    // The async policy forces a real second thread. A deferred call would run on the pinned thread
    // inside wait and still find the window.
    std::async(std::launch::async, [&] {  // another thread is not pinned
      AXValue other;
      EXPECT_EQ(window->copyAttribute("AXTitle", other), AXError::invalidElement);
    }).wait();
  }
  // With the pin gone, the same read sees the app list without Mail.
  EXPECT_EQ(window->copyAttribute("AXTitle", v), AXError::invalidElement);
  write("apps.json", {{"running", {{{"pid", kMail}, {"name", "Mail"}, {"ax", tree}}}}});
  ASSERT_EQ(window->copyAttribute("AXTitle", v), AXError::success);  // found again by its key
  EXPECT_EQ(*v.as<std::string>(), "Inbox");
}

TEST_F(DesktopTest, SlowAndHungElementsAnswerCannotCompleteAfterTheTimeout) {
  trust();
  // Mail answers after 300 ms, as its tree says, and Notes does not answer at all.
  write("apps.json",
        {{"running", {{{"pid", kMail}, {"ax", {{"delayMs", 300}}}}, {{"pid", kNotes}, {"hang", true}}}}});
  auto slow = AXElement::application(*desktop_, kMail);
  AXValue v;
  // 100 ms is shorter than the 300 ms delay, so the first read gives up; with a full second the
  // same read succeeds.
  slow->setMessagingTimeout(0.1);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(slow->copyAttribute("AXRole", v), AXError::cannotComplete);
  slow->setMessagingTimeout(1.0);
  EXPECT_EQ(slow->copyAttribute("AXRole", v), AXError::success);
  auto hung = AXElement::application(*desktop_, kNotes);
  hung->setMessagingTimeout(0.2);
  EXPECT_EQ(hung->copyAttribute("AXRole", v), AXError::cannotComplete);
  auto took = std::chrono::steady_clock::now() - start;
  // The three calls take about 100, 300 and 200 ms, 600 in all, and the lower limit leaves 10 ms
  // for timer rounding. The upper one shows that a hung app costs no more than its timeout.
  EXPECT_GE(took, std::chrono::milliseconds(590));
  EXPECT_LT(took, std::chrono::milliseconds(2000));
}

TEST_F(DesktopTest, ActionsAndSetsAreLoggedAndReactionsApply) {
  trust();
  // Pressing the box runs its two reactions in the tree: its value becomes 1 and the hidden sheet
  // is shown.
  Json tree = {{"children",
                {{{"id", "box"},
                  {"role", "AXCheckBox"},
                  {"value", 0},
                  {"actions", {"AXPress"}},
                  {"reactions", {{"AXPress", {{{"set", {{"AXValue", 1}}}}, {{"show", "sheet"}}}}}}},
                 {{"id", "sheet"}, {"role", "AXSheet"}, {"hidden", true}},
                 {{"id", "pw"},
                  {"role", "AXTextField"},
                  {"subrole", "AXSecureTextField"},
                  {"settable", {"AXValue"}}}}}};
  write("apps.json", {{"running", {{{"pid", kMail}, {"bundleId", "com.apple.mail"}, {"ax", tree}}}}});
  auto app = AXElement::application(*desktop_, kMail);
  AXValue v;
  ASSERT_EQ(app->copyAttribute("AXChildren", v), AXError::success);
  auto children = *v.as<AXList>();
  // The sheet is still hidden, so the children are the box and the password field.
  ASSERT_EQ(children.size(), 2u);
  auto box = *children[0].as<AXElementPtr>();
  auto pw = *children[1].as<AXElementPtr>();
  // The box lists only AXPress, so this is refused and leaves no entry in the log.
  EXPECT_EQ(box->performAction("AXCancel"), AXError::actionUnsupported);
  ASSERT_EQ(box->performAction("AXPress"), AXError::success);
  // The element fetched before the press is used again and must show the value the reaction set.
  ASSERT_EQ(box->copyAttribute("AXValue", v), AXError::success);
  EXPECT_EQ(*v.as<double>(), 1);
  ASSERT_EQ(app->copyAttribute("AXChildren", v), AXError::success);
  // The sheet now counts as a child: two before the press, three after.
  EXPECT_EQ(v.as<AXList>()->size(), 3u);
  // The box has a value to read but does not list it as settable, so the write is refused and not
  // logged.
  EXPECT_EQ(box->setAttribute("AXValue", AXValue{std::string("x")}), AXError::attributeUnsupported);
  ASSERT_EQ(pw->setAttribute("AXValue", AXValue{std::string("hunter2")}), AXError::success);
  auto log = effects();
  // One entry for the press and one for the set; the reactions add none of their own.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0]["effect"], "action");
  EXPECT_EQ(log[0]["action"], "AXPress");
  EXPECT_EQ(log[0]["element"], "#box");
  EXPECT_EQ(log[1]["effect"], "set");
  // For a secure field the log holds only the length, 7 for this text, and never the text itself.
  EXPECT_EQ(log[1]["value"], Json({{"secureLength", 7}}));
}

TEST_F(DesktopTest, EffectsRaiseNoFolderEventAndALogRemovedIsMadeAgain) {
  // Makes the log before the watch is set up, since creating the file would itself raise an event.
  desktop_->appendEffect({{"effect", "first"}});
  // Appending queues none of the events the state watcher waits for, so it is not woken.
  UniqueFd events(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  // IN_MODIFY is left out, so a plain append is silent. Opening and closing the log for each
  // effect would raise IN_CLOSE_WRITE and fail the check below.
  ASSERT_GE(inotify_add_watch(events.get(), folder_.c_str(),
                              IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_ATTRIB),
            0);
  for (int i = 0; i < 3; ++i) desktop_->appendEffect({{"effect", "more"}});
  alignas(inotify_event) char buffer[4096];
  // The descriptor does not block, so a read from an empty queue returns -1 at once.
  EXPECT_LT(read(events.get(), buffer, sizeof buffer), 0);
  EXPECT_EQ(effects().size(), 4u);

  // The log removed, then the whole folder: the next effect starts a new log.
  std::filesystem::remove(folder_ + "/effects.log");
  // An append to the removed file would be lost, so the desktop has to notice that the log is gone
  // and start another, which then holds this entry alone.
  desktop_->appendEffect({{"effect", "again"}});
  ASSERT_EQ(effects().size(), 1u);
  EXPECT_EQ(effects()[0]["effect"], "again");
  std::filesystem::remove_all(folder_);
  // Here the folder has to be made again as well as the log.
  desktop_->appendEffect({{"effect", "anew"}});
  ASSERT_EQ(effects().size(), 1u);
  EXPECT_EQ(effects()[0]["effect"], "anew");
}

TEST_F(DesktopTest, OpeningAnInstalledAppLaunchesItHiddenAndQuitRemovesIt) {
  // Mail opens and takes 100 ms to finish launching, while Broken is declared to fail when opened.
  write("apps.json",
        {{"installed",
          {{{"bundleId", "com.apple.mail"},
            {"name", "Mail"},
            {"path", "/Applications/Mail.app"},
            {"launchMs", 100}},
           {{"bundleId", "com.broken"}, {"path", "/Applications/Broken.app"}, {"open", "error"}}}}});
  EXPECT_EQ(applicationPath("com.apple.mail", *desktop_), "/Applications/Mail.app");
  EXPECT_EQ(bundleIdentifier("/Applications/Mail.app", *desktop_), "com.apple.mail");
  std::mutex m;
  std::condition_variable cv;
  std::vector<OpenResult> results;
  // Results may arrive on other threads and in any order, so they are gathered under a lock and
  // told apart by content.
  auto done = [&](OpenResult r) {
    std::lock_guard lock(m);
    results.push_back(r);
    cv.notify_all();
  };
  openApplication("/Applications/Mail.app",
                  {.activates = false, .hides = true, .addsToRecentItems = false, .arguments = {}}, done,
                  *desktop_);
  openApplication("/Applications/Broken.app", {}, done, *desktop_);
  // This path is not among the installed apps, which makes it the second of the two expected
  // errors.
  openApplication("/Applications/Unknown.app", {}, done, *desktop_);
  {
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return results.size() == 3; }));
  }
  int errors = 0;
  std::optional<int32_t> pid;
  for (const auto& r : results) {
    errors += r.error;
    if (r.pid) pid = r.pid;
  }
  EXPECT_EQ(errors, 2);
  ASSERT_TRUE(pid);
  // The new app gets a pid of its own above the first simulated one.
  EXPECT_GT(*pid, kFirstSimulatedPid);
  auto mail = runningApplication(*pid, *desktop_);
  ASSERT_TRUE(mail);
  EXPECT_TRUE(mail->hidden);
  // The result is delivered when the app is running but before its launch time has passed.
  EXPECT_FALSE(mail->finishedLaunching);
  // Opened without activation, the app must not become the front one.
  EXPECT_FALSE(frontmostApplication(*desktop_));
  // Polls for at most 50 times 20 ms, one second, ten times the declared launch time.
  for (int i = 0; i < 50 && !runningApplication(*pid, *desktop_)->finishedLaunching; ++i) usleep(20000);
  EXPECT_TRUE(runningApplication(*pid, *desktop_)->finishedLaunching);
  EXPECT_TRUE(terminateApplication(*pid, *desktop_));
  EXPECT_TRUE(runningApplications("com.apple.mail", *desktop_).empty());
  // The app is already gone, so a second quit finds nothing to end and says so.
  EXPECT_FALSE(terminateApplication(*pid, *desktop_));
  auto log = effects();
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(log.back()["effect"], "quit");
}

TEST_F(DesktopTest, LinksOpenWithTheAppDeclaredForTheirScheme) {
  // Links are matched by their scheme alone, so any https address leads to this app.
  write("apps.json", Json::parse(R"({"handlers": {"https": "/Applications/Safari.app"},
    "installed": [{"bundleId": "com.apple.Safari", "path": "/Applications/Safari.app"}]})"));
  EXPECT_EQ(applicationForURL("https://x.test/a", *desktop_), "/Applications/Safari.app");
  EXPECT_FALSE(applicationForURL("mailto:a@b.c", *desktop_));
  // Text without a scheme has no handler and gives no app, not an error.
  EXPECT_FALSE(applicationForURL("no scheme", *desktop_));
  std::promise<OpenResult> done;
  openURL(
      "https://x.test/a", "/Applications/Safari.app", OpenConfiguration{},
      [&](OpenResult r) { done.set_value(r); }, *desktop_);
  // Blocks until the callback has run; the callback refers to the promise above, which must live
  // until then.
  auto result = done.get_future().get();
  EXPECT_FALSE(result.error);
  EXPECT_EQ(runningApplications("com.apple.Safari", *desktop_).at(0).pid, *result.pid);
  EXPECT_EQ(effects().at(0)["url"], "https://x.test/a");
}

TEST_F(DesktopTest, PromptsAppearOnlyWhileUndecidedAndRecordTheAnswer) {
  // Contacts is undecided, calendar already decided, and input monitoring and accessibility are
  // not set. The prompts hold the answer that the simulated person will give.
  write("grants.json",
        {{"contacts", 0},
         {"calendar", 2},
         {"prompts", {{"contacts", "allow"}, {"accessibility", "allow"}, {"inputMonitoring", "deny"}}}});
  requestContactsAccess(*desktop_);
  // The allowed prompt turns 0 into 3, and the answer is stored, so later reads see it.
  EXPECT_EQ(contactsAuthorization(*desktop_), 3);
  requestCalendarAccess(*desktop_);
  // A decided grant is not asked about again: 2 stays 2 and no effect is logged.
  EXPECT_EQ(calendarAuthorization(*desktop_), 2);
  // The call returns the state from before the prompt, so the allow shows only in the next read.
  EXPECT_FALSE(accessibilityTrustedPrompting(*desktop_));  // answers what it found
  EXPECT_TRUE(accessibilityTrusted(*desktop_));
  requestInputMonitoringAccess(*desktop_);
  EXPECT_EQ(inputMonitoringAccess(*desktop_), 1);
  EXPECT_EQ(effects().size(), 3u);  // contacts, accessibility, input monitoring
  // Undecided again, but this time the prompt itself fails, which reaches the caller as an
  // exception.
  write("grants.json", {{"calendar", 0}, {"prompts", {{"calendar", "error"}}}});
  EXPECT_THROW(requestCalendarAccess(*desktop_), std::runtime_error);
}

TEST_F(DesktopTest, AutomationNeedsARunningAppAndAsksOnlyWhenUndecided) {
  write("apps.json", {{"running", {{{"pid", kMail}, {"bundleId", "com.apple.mail"}}}}});
  // Mail is undecided, with 0 as the answer once asked; Safari is granted but not running.
  write("grants.json", Json::parse(R"({"automation": {"com.apple.mail": {"status": -1744, "ask": 0},
                                                      "com.apple.Safari": {"status": 0}}})"));
  // Whether the app runs is checked first, so Safari's stored 0 is not reported.
  EXPECT_EQ(automationPermission("com.apple.Safari", false, *desktop_), -600);
  // Without asking, the undecided status is returned as it is and nothing is stored.
  EXPECT_EQ(automationPermission("com.apple.mail", false, *desktop_), -1744);
  // Asking takes the answer 0 and writes it to grants.json as the new status, so the next call
  // gets 0 without asking.
  EXPECT_EQ(automationPermission("com.apple.mail", true, *desktop_), 0);
  EXPECT_EQ(automationPermission("com.apple.mail", false, *desktop_), 0);
  EXPECT_EQ(file("grants.json")["automation"]["com.apple.mail"]["status"], 0);
  // Of the four calls only the one that asked leaves an effect.
  ASSERT_EQ(effects().size(), 1u);
  EXPECT_EQ(effects()[0]["bundleId"], "com.apple.mail");
}

}  // namespace
}  // namespace vantle::platform
