// Fakes for the Chrome set-up: a system of Chromes with their screen-reader flags, notes in
// memory, virtual time whose pauses cost nothing, and builders of an extensions page.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "../controls/fake_controls.h"
#include "chrome/act_gate.h"
#include "chrome/chrome_switch_notes.h"
#include "chrome/chrome_switch_system.h"
#include "runtime/main_event.h"

namespace vantle::chrome_test {

using controls_test::FakeNode;
using controls_test::node;

// Wall time that moves only when told or when a pause is made. Safe for concurrent use.
class VirtualTime {
 public:
  WallTime now() {
    std::lock_guard guard(mutex_);
    return now_;
  }
  void advance(std::chrono::nanoseconds by) {
    std::lock_guard guard(mutex_);
    // Nanoseconds do not convert implicitly to a clock with coarser ticks, so the cast is needed;
    // it drops any part below one tick.
    now_ += std::chrono::duration_cast<WallTime::duration>(by);
  }
  WallClock clock() {
    // The clock holds a pointer to this object, which must outlive it.
    return [this] { return now(); };
  }
  // A pause that moves the time by its length at once.
  Sleep sleep() {
    return [this](std::chrono::nanoseconds d) -> Awaitable<void> {
      // Nothing really waits, so tests count the pauses to learn how often a loop came round.
      ++pauses;
      advance(d);
      co_return;
    };
  }
  // Milliseconds since the epoch, the form in which requests carry their before and issued times.
  double millis() { return std::chrono::duration<double, std::milli>(now().time_since_epoch()).count(); }

  int pauses = 0;

 private:
  std::mutex mutex_;
  WallTime now_{std::chrono::seconds(1'765'000'000)};
};

// The methods that read or change the maps take one mutex, because the service also calls from
// worker threads. Many calls are logged as text so that tests can check their order.
class FakeChromeSystem final : public ChromeSwitchSystem {
 public:
  // A running, Google-signed Chrome with its application element.
  std::shared_ptr<FakeNode> addChrome(int32_t pid, std::optional<bool> flag = false) {
    std::lock_guard guard(mutex);
    running.insert(pid);
    chromes.insert(pid);
    flags[pid] = flag;
    auto app = node("AXApplication", "Google Chrome");
    apps[pid] = app;
    return app;
  }

  bool trusted() override { return isTrusted; }
  std::optional<ControlProcess> process(int32_t pid) override {
    std::lock_guard guard(mutex);
    if (!running.contains(pid)) return std::nullopt;
    // Any running process reports itself as Chrome, so it is signedChrome that tells apart a pid
    // in running but not in chromes.
    return ControlProcess{pid, "Google Chrome", "com.google.Chrome", "Google Chrome", true};
  }
  bool signedChrome(int32_t pid) override {
    std::lock_guard guard(mutex);
    log.push_back("signed " + std::to_string(pid));
    return chromes.contains(pid);
  }
  ControlNodePtr application(int32_t pid) override {
    std::lock_guard guard(mutex);
    auto it = apps.find(pid);
    if (it != apps.end()) return it->second;
    // An unknown pid gets a node whose status is stale, not a null pointer.
    auto gone = std::make_shared<FakeNode>();
    gone->status = ControlStatus::stale;
    return gone;
  }
  std::optional<bool> screenReader(int32_t pid) override {
    std::lock_guard guard(mutex);
    log.push_back("read " + std::to_string(pid));
    // The hook runs before the value is looked up, so it can still change what this read returns.
    if (onRead) onRead(pid);
    if (unreadable.contains(pid)) return std::nullopt;
    return flags[pid];
  }
  void setScreenReader(int32_t pid, bool on) override {
    std::lock_guard guard(mutex);
    log.push_back(std::string(on ? "raise " : "lower ") + std::to_string(pid));
    // Set before the hook runs, so a hook can overwrite it; one test keeps a flag stuck on that
    // way.
    flags[pid] = on;
    if (onSet) onSet(pid, on);
  }
  std::optional<int32_t> frontmost() override {
    std::lock_guard guard(mutex);
    return front;
  }
  void activate(int32_t pid) override {
    std::lock_guard guard(mutex);
    log.push_back("activate " + std::to_string(pid));
    // Activating a pid that is not running is logged but does not bring it to the front.
    if (running.contains(pid)) front = pid;
  }
  std::set<int32_t> panelServices(int32_t pid) override {
    std::lock_guard guard(mutex);
    return panels[pid];
  }
  void post(SheetKey key, int32_t pid) override {
    std::lock_guard guard(mutex);
    log.push_back("post " + std::string(rawValue(key)) + " " + std::to_string(pid));
  }
  std::optional<std::string> chromeProgram(int32_t pid) override {
    std::lock_guard guard(mutex);
    if (!chromes.contains(pid)) return std::nullopt;
    return program;
  }
  bool start(const std::string& path, const std::optional<std::string>& profile,
             const std::optional<std::string>& page) override {
    std::lock_guard guard(mutex);
    std::string line = "start " + path;
    // Uses the real argument builder, so the logged line shows the arguments in the order Chrome
    // would get them.
    for (const auto& argument : ChromeSwitch::startArguments(profile, page)) line += " " + argument;
    log.push_back(line);
    return startWorks;
  }

  std::mutex mutex;
  bool isTrusted = true;
  std::set<int32_t> running;
  std::set<int32_t> chromes;
  std::set<int32_t> unreadable;  // flags that cannot be read
  std::map<int32_t, std::optional<bool>> flags;
  std::map<int32_t, std::shared_ptr<FakeNode>> apps;
  std::vector<std::string> log;
  // A hook may touch the members directly, but calling a locking method of this class from it
  // would lock the mutex a second time.
  std::function<void(int32_t, bool)> onSet;  // called under the lock
  std::function<void(int32_t)> onRead;       // called under the lock
  std::optional<int32_t> front;
  std::map<int32_t, std::set<int32_t>> panels;  // open-panel services by the app they work for
  std::string program = "/Applications/Google Chrome.app/Contents/MacOS/Google Chrome";
  bool startWorks = true;
};

class MemoryNotes final : public ChromeSwitchNotes {
 public:
  std::vector<ChromeSwitchNote> owned() override {
    std::lock_guard guard(mutex_);
    return notes;
  }
  void setOwned(const std::vector<ChromeSwitchNote>& list) override {
    std::lock_guard guard(mutex_);
    notes = list;
    ++writes;
    // Runs after the new list is stored. The lock is still held, so the hook must not call owned
    // or setOwned.
    if (onWrite) onWrite();
  }

  std::vector<ChromeSwitchNote> notes;
  // Counts setOwned calls; a test that assigns notes directly does not change it.
  int writes = 0;
  std::function<void()> onWrite;  // called under the store's lock

 private:
  std::mutex mutex_;
};

// One card's parts on an extensions page.
struct CardSpec {
  std::string name;
  std::string id;  // "" for none
  // "1" is on and "0" is off; without a value the switch counts as unsettled.
  std::optional<std::string> value = "0";
  bool enabled = true;
};

inline std::shared_ptr<FakeNode> dom(std::string role, std::string id, std::string title = "") {
  auto n = node(std::move(role), std::move(title));
  n->web["AXDOMIdentifier"] = std::move(id);
  return n;
}

// An enable switch as the page shows it.
inline std::shared_ptr<FakeNode> toggle(std::optional<std::string> value, bool enabled = true) {
  auto t = dom("AXCheckBox", "enableToggle");
  t->state().value = std::move(value);
  t->state().enabled = enabled;
  // Without this action the service reports press_failed and does not press.
  t->actionNames = {"AXPress"};
  return t;
}

// A window showing the extensions page at `address` with `cards`; returns the window.
inline std::shared_ptr<FakeNode> pageWindow(const std::vector<CardSpec>& cards,
                                            const std::string& address = "chrome://extensions/") {
  // Tests reach into this tree by position: the window's first child is the web area, whose first
  // child is the list of cards. With no cards the list is still there but empty.
  auto window = node("AXWindow", "Extensions");
  auto area = window->add(node("AXWebArea"));
  area->web["AXURL"] = address;
  auto list = area->add(node("AXGroup"));
  for (const auto& spec : cards) {
    auto card = list->add(node("AXGroup"));
    card->add(dom("AXHeading", "name", spec.name));
    if (!spec.id.empty()) {
      auto line = card->add(dom("AXGroup", "extension-id"));
      line->add(node("AXStaticText", "ID: " + spec.id));
    }
    card->add(dom("AXButton", "detailsButton", "Details"));
    card->add(toggle(spec.value, spec.enabled));
  }
  return window;
}

}  // namespace vantle::chrome_test
