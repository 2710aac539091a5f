// The Accessibility overlay: what the helper and the apps' declared reactions changed on the
// element trees of "apps.json" (attribute values set, elements shown or hidden). What was changed
// on one app lasts while "apps.json" declares that app with the same tree: a rewrite that only
// moves the front app or changes other apps keeps it, as activating an app does not rebuild its
// elements; a changed tree, or an app that quit, starts from its declared tree. Safe for
// concurrent use.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/desktop_facet.h"

namespace vantle::platform {

class AXOverlay final : public DesktopFacet {
 public:
  std::set<std::string> files() const override { return {"apps.json"}; }
  void onChange(const DesktopState& state) override;

  // The value set on an element's attribute, if any (elements are named by pid and key).
  std::optional<AXValue> value(int32_t pid, const std::string& key, const std::string& attribute);
  void setValue(int32_t pid, const std::string& key, const std::string& attribute, AXValue value);

  // Whether a reaction showed (false) or hid (true) the element, if one did.
  std::optional<bool> hidden(int32_t pid, const std::string& key);
  void setHidden(int32_t pid, const std::string& key, bool hidden);

  // Changes a reaction makes to one app's elements, applied together.
  struct Change {
    std::vector<std::tuple<std::string, std::string, AXValue>> values;  // key, attribute, value
    std::vector<std::pair<std::string, bool>> hidden;                   // key, hidden
  };

  // Counts the resets of one app's elements: a change due later is made for the tree of the
  // generation it read.
  uint64_t generation(int32_t pid);

  // Applies `change` to the elements of `pid`, unless they were reset since `generation` (the
  // tree it was made for is gone). False when dropped.
  bool apply(int32_t pid, const Change& change, uint64_t generation);

 private:
  std::mutex mutex_;
  // Whether anything was set or shown, read without the lock: most trees are never changed.
  std::atomic<bool> anyValue_{false};
  std::atomic<bool> anyHidden_{false};
  uint64_t resets_ = 0;
  std::map<int32_t, uint64_t> generations_;  // by pid; 0 until its first reset
  std::map<int32_t, std::string> trees_;     // each running app's declared tree, as last seen
  // Looked up for every message to an element, so without copying the key (`std::less<>`).
  std::map<std::tuple<int32_t, std::string, std::string>, AXValue, std::less<>> values_;
  std::map<std::tuple<int32_t, std::string>, bool, std::less<>> hidden_;
};

}  // namespace vantle::platform
