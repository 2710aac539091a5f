// Fakes of the control interfaces: element trees built in code, a system of apps and windows,
// and a manual clock that the fake elements can move on each read.
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "controls/control_node.h"
#include "controls/controls_system.h"
#include "core/helper_failure.h"

namespace vantle::controls_test {

using TimePoint = std::chrono::steady_clock::time_point;

// A clock that moves only when told (or when a fake element is read). Safe for concurrent use.
class ManualTime {
 public:
  TimePoint now() const { return TimePoint(std::chrono::microseconds(micros_.load())); }
  // Coarser durations convert by themselves: `seconds(1)` adds 1,000,000.
  void advance(std::chrono::microseconds by) { micros_ += by.count(); }
  // The function holds a pointer to this clock, so the clock must outlive each walk or service
  // that gets it.
  std::function<TimePoint()> function() {
    return [this] { return now(); };
  }

 private:
  std::atomic<int64_t> micros_{1'000'000'000};
};

// An element whose answers are plain fields: a test sets them, the code under test calls the
// interface, and counters and lists record what it asked for. Trees share their nodes, so a later
// change by a test shows on the next read.
class FakeNode : public ControlNode, public std::enable_shared_from_this<FakeNode> {
 public:
  explicit FakeNode(ControlFacts f = {}) : facts_(std::move(f)) {}

  // Building helpers; return this node for chaining.
  std::shared_ptr<FakeNode> add(std::shared_ptr<FakeNode> child) {
    // The child is returned, so a chain goes down the tree: `w->add(a)->add(b)` puts b under a.
    kids.push_back(child);
    return child;
  }

  // Counts and moves the clock before it looks at the status, so a failed read costs time too. The
  // clock moves only if both `time` and `readCost` are set.
  FactsRead facts() override {
    ++factsReads;
    if (time && readCost.count()) time->advance(readCost);
    // A bad status holds back only the facts. `children` and `windows` still answer, so the caller
    // has to stop here by itself.
    if (status != ControlStatus::ok) return {std::nullopt, status};
    return {facts_, ControlStatus::ok};
  }
  std::vector<ControlNodePtr> children() override { return {kids.begin(), kids.end()}; }
  std::vector<ControlNodePtr> windows() override { return {wins.begin(), wins.end()}; }
  ControlNodePtr menuBar() override { return bar; }
  ControlNodePtr focusedElement() override { return focusedChild; }
  std::vector<std::string> actions() override {
    ++actionReads;
    return actionNames;
  }
  // Records the action whatever the result will be and does not check it against `actionNames`.
  ControlStatus perform(const std::string& action) override {
    performed.push_back(action);
    return performStatus;
  }
  bool settable() override { return canSet; }
  // The stored value follows `setTakes` and the answer follows `setStatus`, so a test can have a
  // set that reports a failure but changes the text, or the reverse.
  ControlStatus set(const std::string& text) override {
    setTexts.push_back(text);
    if (setTakes) facts_.value = text;
    return setStatus;
  }
  ControlStatus focus() override {
    ++focusCalls;
    return focusStatus;
  }
  std::string webAttribute(const std::string& name) override {
    auto it = web.find(name);
    return it == web.end() ? "" : it->second;
  }

  // Direct access for tests, without counting a read or moving the clock.
  ControlFacts& state() { return facts_; }

  std::vector<std::shared_ptr<FakeNode>> kids;
  // Kept apart from `kids`: a window put here is not a child.
  std::vector<std::shared_ptr<FakeNode>> wins;
  std::shared_ptr<FakeNode> bar;
  std::shared_ptr<FakeNode> focusedChild;
  std::vector<std::string> actionNames;
  std::map<std::string, std::string> web;
  ControlStatus status = ControlStatus::ok;
  ControlStatus performStatus = ControlStatus::ok;
  ControlStatus setStatus = ControlStatus::ok;
  ControlStatus focusStatus = ControlStatus::ok;
  bool canSet = false;
  bool setTakes = true;  // a set changes the value
  ManualTime* time = nullptr;
  std::chrono::microseconds readCost{0};
  int factsReads = 0;
  int actionReads = 0;
  int focusCalls = 0;
  std::vector<std::string> performed;
  std::vector<std::string> setTexts;

 private:
  ControlFacts facts_;
};

// An untitled element with a subrole has to pass "" as its title.
inline std::shared_ptr<FakeNode> node(std::string role, std::string title = "", std::string subrole = "") {
  ControlFacts f;
  f.role = std::move(role);
  f.title = std::move(title);
  f.subrole = std::move(subrole);
  return std::make_shared<FakeNode>(f);
}

// A system of apps (each with a fake application element), windows and a front app.
class FakeSystem : public ControlsSystem {
 public:
  // The returned element is the one `application` hands out, so windows added to it later are
  // seen.
  std::shared_ptr<FakeNode> addApp(ControlProcess process) {
    std::lock_guard lock(mutex_);
    apps.push_back(process);
    auto app = node("AXApplication", process.name);
    elements[process.pid] = app;
    return app;
  }

  bool trusted() override { return isTrusted; }
  std::vector<ControlProcess> processes() override {
    std::lock_guard lock(mutex_);
    return apps;
  }
  // Running apps come first, then `others`; a pid in neither gives nothing.
  std::optional<ControlProcess> process(int32_t pid) override {
    std::lock_guard lock(mutex_);
    for (const auto& app : apps) {
      if (app.pid == pid) return app;
    }
    auto other = others.find(pid);
    if (other != others.end()) return other->second;
    return std::nullopt;
  }
  std::optional<int32_t> frontPid() override { return front; }
  std::vector<int32_t> windowOwners() override { return owners; }
  bool onScreen(int32_t pid) override { return visible.count(pid) > 0; }
  // An unknown pid gets a new stale element, not null. `quit` leaves `elements` alone, so an app
  // that quit still has its old element here and only the process lookups show that it is gone.
  ControlNodePtr application(int32_t pid) override {
    std::lock_guard lock(mutex_);
    auto it = elements.find(pid);
    if (it != elements.end()) return it->second;
    auto gone = std::make_shared<FakeNode>();
    gone->status = ControlStatus::stale;
    return gone;
  }
  // Each call is recorded, but only the first for a sleeping app returns true, because `erase`
  // removes its pid.
  bool wake(int32_t pid) override {
    wakes.push_back(pid);
    return asleep.erase(pid) > 0;
  }
  std::set<int32_t> ownPids() override { return own; }
  std::optional<std::string> appURL(const std::string& app) override {
    auto it = locations.find(app);
    if (it == locations.end()) return std::nullopt;
    return it->second;
  }
  std::string bundleId(const std::string& location) override {
    auto it = bundles.find(location);
    return it == bundles.end() ? "" : it->second;
  }
  std::optional<std::string> handler(const std::string& link) override {
    auto it = handlers.find(link);
    if (it == handlers.end()) return std::nullopt;
    return it->second;
  }
  Awaitable<std::optional<int32_t>> openApp(std::string location) override {
    // Recorded before the failure check, so a failed open shows in `opened` too.
    opened.push_back(location);
    if (openFails) throw HelperFailure("app_error", "The app could not be opened.");
    co_return openPid;
  }
  Awaitable<std::optional<int32_t>> openURL(std::string link, std::string location) override {
    opened.push_back(link + " with " + location);
    if (openFails) throw HelperFailure("app_error", "The link could not be opened.");
    co_return openPid;
  }

  // Removes an app from the running list (it quit).
  void quit(int32_t pid) {
    std::lock_guard lock(mutex_);
    std::erase_if(apps, [pid](const ControlProcess& p) { return p.pid == pid; });
  }

  // Guards `apps`, `others` and `elements` inside the methods. The other fields are used without
  // it, so set them up before other threads call.
  std::mutex mutex_;
  bool isTrusted = true;
  std::vector<ControlProcess> apps;
  std::map<int32_t, ControlProcess> others;  // processes that are no apps
  std::map<int32_t, std::shared_ptr<FakeNode>> elements;
  std::optional<int32_t> front;
  std::vector<int32_t> owners;
  std::set<int32_t> visible;
  std::set<int32_t> asleep;
  std::vector<int32_t> wakes;
  std::set<int32_t> own;
  std::map<std::string, std::string> locations;
  std::map<std::string, std::string> bundles;
  std::map<std::string, std::string> handlers;
  std::vector<std::string> opened;
  bool openFails = false;
  std::optional<int32_t> openPid;
};

// The name also serves as the executable, so it is copied twice and not moved.
inline ControlProcess app(int32_t pid, std::string name, std::string bundleId = "", bool regular = true) {
  return {pid, name, std::move(bundleId), name, regular};
}

}  // namespace vantle::controls_test
