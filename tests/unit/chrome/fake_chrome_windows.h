// A Chrome whose windows, menus and pages react to presses, for the install's tests: a system fake
// with the front app, started programs, panel services and posted keys, and builders of the
// extensions page, a Details page, the store page and the folder window.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "../controls/fake_controls.h"
#include "chrome/chrome_switch_system.h"

namespace vantle::chrome_test {

using controls_test::FakeNode;

// An element that runs `onPress` after each action and `onRead` before each facts read, and can
// name a main window (of an app).
class LiveNode : public FakeNode {
 public:
  using FakeNode::FakeNode;
  FactsRead facts() override {
    if (onRead) onRead();
    return FakeNode::facts();
  }
  ControlStatus perform(const std::string& action) override {
    auto status = FakeNode::perform(action);
    if (onPress) onPress();
    return status;
  }
  ControlStatus focus() override {
    auto status = FakeNode::focus();
    if (status == ControlStatus::ok) state().focused = true;
    return status;
  }
  ControlNodePtr mainWindow() override { return main; }

  std::function<void()> onPress;
  std::function<void()> onRead;  // before each facts read
  ControlNodePtr main;
};

inline std::shared_ptr<LiveNode> live(std::string role, std::string title = "", std::string subrole = "") {
  ControlFacts f;
  f.role = std::move(role);
  f.title = std::move(title);
  f.subrole = std::move(subrole);
  return std::make_shared<LiveNode>(f);
}

inline std::shared_ptr<LiveNode> withDom(std::shared_ptr<LiveNode> n, std::string id) {
  n->web["AXDOMIdentifier"] = std::move(id);
  return n;
}

inline std::shared_ptr<LiveNode> withId(std::shared_ptr<LiveNode> n, std::string id) {
  n->web["AXIdentifier"] = std::move(id);
  return n;
}

// The system around one Chrome (pid 812) whose application element is `app`.
class WindowsSystem final : public ChromeSwitchSystem {
 public:
  static constexpr int32_t kPid = 812;

  bool trusted() override { return true; }
  std::optional<ControlProcess> process(int32_t pid) override {
    if (pid != kPid) return std::nullopt;
    return ControlProcess{pid, "Google Chrome", "com.google.Chrome", "Google Chrome", true};
  }
  bool signedChrome(int32_t pid) override { return pid == kPid; }
  ControlNodePtr application(int32_t) override { return app; }
  std::optional<bool> screenReader(int32_t) override { return flag; }
  void setScreenReader(int32_t, bool on) override { flag = on; }
  std::optional<int32_t> frontmost() override {
    std::lock_guard guard(mutex);
    return front;
  }
  void activate(int32_t pid) override {
    std::lock_guard guard(mutex);
    log.push_back("activate " + std::to_string(pid));
    if (activates) front = pid;
  }
  std::set<int32_t> panelServices(int32_t) override {
    std::lock_guard guard(mutex);
    return panels;
  }
  void post(SheetKey key, int32_t pid) override {
    std::function<void(SheetKey, int32_t)> hook;
    {
      std::lock_guard guard(mutex);
      log.push_back("post " + std::string(rawValue(key)) + " " + std::to_string(pid));
      hook = onPost;
    }
    if (hook) hook(key, pid);
  }
  std::optional<std::string> chromeProgram(int32_t pid) override {
    if (pid != kPid || !hasProgram) return std::nullopt;
    return "/Applications/Google Chrome.app/Contents/MacOS/Google Chrome";
  }
  bool start(const std::string&, const std::optional<std::string>& profile,
             const std::optional<std::string>& page) override {
    std::function<bool(const std::optional<std::string>&, const std::optional<std::string>&)> hook;
    {
      std::lock_guard guard(mutex);
      log.push_back("start " + profile.value_or("-") + " " + page.value_or("-"));
      hook = onStart;
    }
    return hook ? hook(profile, page) : false;
  }

  std::shared_ptr<LiveNode> app = live("AXApplication", "Google Chrome");
  std::optional<bool> flag = true;
  bool hasProgram = true;
  bool activates = true;  // an activated Chrome comes to the front
  std::mutex mutex;
  std::optional<int32_t> front = kPid;
  std::set<int32_t> panels;
  std::vector<std::string> log;
  std::function<void(SheetKey, int32_t)> onPost;
  std::function<bool(const std::optional<std::string>&, const std::optional<std::string>&)> onStart;
};

}  // namespace vantle::chrome_test
