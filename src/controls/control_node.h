// What the control reader and actions know of other apps: one element's facts, the outcome of one
// Accessibility call, one app process, and the element interface they are read through.
//
// `ControlNode` is implemented over the Accessibility interface by `LiveControlNode` and by fakes
// in tests. No operation throws: failed reads give empty or missing results, and the calls that
// act report a `ControlStatus`. Every call may block for the element's messaging time-out, so
// callers make them off the main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"

namespace vantle {

// What a read of one element yields. Texts are cut as they are read (2,000 characters; the value
// 6,000); an element whose enabled or focused state was not read is enabled and not focused.
struct ControlFacts {
  std::string role;
  std::string subrole;
  std::string title;
  std::string label;  // the element's description
  std::string placeholder;
  std::optional<std::string> value;  // a string, or a number as its decimal text
  bool enabled = true;
  bool focused = false;

  friend bool operator==(const ControlFacts&, const ControlFacts&) = default;
};

// The outcome of one Accessibility read or action.
enum class ControlStatus { ok, stale, denied, unsupported, unanswered, failed };

// One app process.
struct ControlProcess {
  int32_t pid = 0;
  std::string name;  // the app's localised name, or the process name; "" when none
  std::string bundleId;
  std::string executable;  // the executable's file name
  bool regular = false;    // a Dock app

  // {"name", "bundleId", "pid"}: how control answers name an app.
  Json object() const { return {{"name", name}, {"bundleId", bundleId}, {"pid", pid}}; }

  friend bool operator==(const ControlProcess&, const ControlProcess&) = default;
};

// A facts read: the facts exactly when the status is `ok`.
struct FactsRead {
  std::optional<ControlFacts> facts;
  ControlStatus status = ControlStatus::failed;
};

class ControlNode;
using ControlNodePtr = std::shared_ptr<ControlNode>;

// One user-interface element. Implementations are safe for concurrent use.
class ControlNode {
 public:
  virtual ~ControlNode() = default;

  // The element's facts in one read; none with the status when it cannot be read.
  virtual FactsRead facts() = 0;
  // "AXChildren", at most the first 2,001 (one more than a walk keeps); empty when unreadable.
  virtual std::vector<ControlNodePtr> children() = 0;
  // "AXWindows" with the focused window first; empty when unreadable.
  virtual std::vector<ControlNodePtr> windows() = 0;
  // "AXMenuBar"; null when it is no element.
  virtual ControlNodePtr menuBar() = 0;
  // "AXFocusedUIElement"; null when it is no element.
  virtual ControlNodePtr focusedElement() = 0;
  // The element's action names; empty when unreadable.
  virtual std::vector<std::string> actions() = 0;
  // Performs the named action.
  virtual ControlStatus perform(const std::string& action) = 0;
  // Whether "AXValue" can be set.
  virtual bool settable() = 0;
  // Sets "AXValue" to `text`.
  virtual ControlStatus set(const std::string& text) = 0;
  // Sets "AXFocused" to true.
  virtual ControlStatus focus() = 0;
  // The named attribute as text (a string, or a link's address), cut to 2,000 characters; "".
  virtual std::string webAttribute(const std::string& /*name*/) { return ""; }
  // Whether `other` stands for the same element; by default only this very object does.
  virtual bool same(const ControlNode& other) const { return this == &other; }
  // "AXMainWindow"; null when none.
  virtual ControlNodePtr mainWindow() { return nullptr; }
  // Keeps what this thread reads of the node's app one view while the returned object lives, so
  // a walk of many elements reads one state of the app; release it on the same thread. None
  // when the system has no such view.
  virtual std::shared_ptr<void> holdView() { return nullptr; }
};

}  // namespace vantle
