// The simulated desktop: the one stand-in for the parts of the Mac that Linux does not have
// (running apps, the front app, displays, windows, Accessibility element trees, privacy grants).
//
// Its state is a folder of JSON files ("<platformRoot()>/desktop/", laid out in docs/platform.md).
// The folder is watched with inotify and re-read on the next access after a file changed, so a
// test can change the desktop while the helper runs. What the helper does to the desktop is
// appended to "effects.log" in the same folder, one JSON object per line. An absent folder is a
// Mac with no apps, no displays and nothing granted.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>

#include "base/json.h"
#include "platform/desktop_state.h"

namespace vantle::platform {

class Desktop {
 public:
  // The desktop of the current user, at "<platformRoot()>/desktop". Safe for concurrent use.
  static Desktop& shared();

  // A desktop kept in `folder` (which need not exist yet). Tests make their own.
  explicit Desktop(std::string folder);
  ~Desktop();
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  const std::string& folder() const { return folder_; }

  // The current state, re-read first when a state file changed since the last call. Never fails:
  // unreadable files count as absent. Safe for concurrent use; the snapshot never changes.
  std::shared_ptr<const DesktopState> state();

  // Changes one state file the way the system would (an app opened or quit, a grant the user
  // gave): reads `file` afresh, applies `change` to its JSON (an empty object when missing) and
  // writes it back atomically (temporary file and rename). Returns false when it cannot be
  // written. Safe for concurrent use.
  bool update(const std::string& file, const std::function<void(Json&)>& change);

  // Appends one effect line to "effects.log", adding "at" (milliseconds since 1970). Creates the
  // folder when missing; a failed write is dropped. Safe for concurrent use.
  void appendEffect(Json effect);

  // Attribute values the helper set on elements, and elements a reaction showed or hid. They last
  // until "apps.json" changes. Safe for concurrent use.
  std::optional<AXValue> overriddenValue(int32_t pid, const std::string& key, const std::string& attribute);
  void overrideValue(int32_t pid, const std::string& key, const std::string& attribute, AXValue value);
  std::optional<bool> overriddenHidden(int32_t pid, const std::string& key);
  void overrideHidden(int32_t pid, const std::string& key, bool hidden);

 private:
  bool changedLocked();
  void reloadLocked();

  std::string folder_;
  std::mutex mutex_;
  int inotify_ = -1;
  int watch_ = -1;
  bool loaded_ = false;
  std::shared_ptr<const DesktopState> state_;
  std::map<std::tuple<int32_t, std::string, std::string>, AXValue> values_;
  std::map<std::pair<int32_t, std::string>, bool> hidden_;
  std::mutex effectsMutex_;
};

// Milliseconds since 1970, as the effects log writes them.
int64_t nowMillis();

}  // namespace vantle::platform
