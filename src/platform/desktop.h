// The simulated desktop: the one stand-in for the parts of the Mac that Linux does not have
// (running apps, the front app, displays, windows, Accessibility element trees, privacy grants).
//
// Its state is a folder of JSON files ("<platformRoot()>/desktop/", laid out in docs/platform.md),
// read into one snapshot (`state`) and re-read after a file changed. What the helper does to the
// desktop is appended to "effects.log" in the same folder, one JSON object per line. An absent
// folder is a Mac with no apps, no displays and nothing granted.
//
// Each state file has one owner that parses it: the snapshot owns "apps.json", "displays.json"
// and "grants.json"; every other file belongs to a DesktopFacet (the input events, the tap's
// presses, the capture script, the processes, the biometry, the stores' settings, the panels, the
// started programs), which keeps what it derives from it. The Accessibility overlay is a facet
// that keeps what the helper changed on the elements of "apps.json". Changes are pushed to subscribers by one watcher thread, so a part can wait for the
// person's input or an app's change without polling. Its delays and timestamps come from its Clock.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <typeindex>

#include "base/json.h"
#include "base/unique_fd.h"
#include "platform/change_feed.h"
#include "platform/clock.h"
#include "platform/delayed_work.h"
#include "platform/desktop_facet.h"
#include "platform/desktop_state.h"
#include "platform/folder_watch.h"

namespace vantle::platform {

class Desktop {
 public:
  // The desktop of the current user, at "<platformRoot()>/desktop", on the machine's clock. It
  // lives for the process. Safe for concurrent use.
  static Desktop& shared();

  // A desktop kept in `folder` (which need not exist yet), timed by `clock`. Tests make their own.
  explicit Desktop(std::string folder, std::shared_ptr<Clock> clock = std::make_shared<RealClock>());
  // Stops the watcher thread and the delayed work (dropping what is not yet due) and joins them.
  // REQUIRES: no subscription outlives the desktop; not called from its own threads.
  ~Desktop();
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  const std::string& folder() const { return folder_; }
  Clock& clock() { return *clock_; }

  // The current state, re-read first when a state file changed since the last call; a change
  // made before the call is always seen by it. Never fails: unreadable files count as absent.
  // Safe for concurrent use; the snapshot never changes.
  std::shared_ptr<const DesktopState> state();

  // Changes one state file the way the system would (an app opened or quit, a grant the user
  // gave): reads `file` afresh, applies `change` to its JSON (an empty object when missing) and
  // writes it back atomically (temporary file and rename), all under the lock file "state.lock"
  // that every process of the user takes for it, so no process's change is lost. Waits at most a
  // second for that lock. Returns false when it cannot be written or the lock was not free. Safe
  // for concurrent use.
  bool update(const std::string& file, const std::function<void(Json&)>& change);

  // Appends one effect line to "effects.log", adding "at" (the clock's milliseconds since 1970).
  // Creates the folder and the log when missing (also when removed since the last effect); a
  // failed write is dropped. The log is kept open, so appending wakes no change watcher. Safe
  // for concurrent use.
  void appendEffect(Json effect);

  // Calls `handler` on the desktop's watcher thread after state files changed: with the names of
  // the files whose contents changed (written, created or removed; "effects.log" is not state)
  // and the state holding the change. Changes made close together may arrive in one call.
  // The watcher starts with the first subscription; the handler must not block for long, as it
  // holds up later changes. Safe for concurrent use.
  [[nodiscard]] ChangeFeed::Subscription subscribe(DesktopChange handler);

  // Tells subscribers that what they derive from `files` changed although the files did not (a
  // facet's own state changed: a reaction showed an element). Safe for concurrent use.
  void announce(const std::set<std::string>& files);

  // The facet of type `Facet` (a DesktopFacet with a default constructor), made on first use.
  // Lives as long as the desktop. Safe for concurrent use.
  template <class Facet>
  Facet& facet() {
    // Each thread remembers the facet of the desktop it last asked, so a message to an element
    // takes no lock to find it.
    thread_local std::pair<uint64_t, Facet*> last{0, nullptr};
    if (last.first == id_) return *last.second;
    auto& found = static_cast<Facet&>(facetOf(typeid(Facet), [] { return std::make_unique<Facet>(); }));
    last = {id_, &found};
    return found;
  }

  // While a pin lives, `state()` on the thread that made it gives the state as it was when the
  // pin was made: a walk that sends thousands of messages looks at the folder once, and sees
  // one consistent desktop. Pins nest; a pin must end on the thread that made it.
  class Pin {
   public:
    explicit Pin(Desktop& desktop);
    ~Pin();
    Pin(const Pin&) = delete;
    Pin& operator=(const Pin&) = delete;

   private:
    friend class Desktop;
    const Desktop* desktop_;
    std::shared_ptr<const DesktopState> state_;
    const Pin* outer_;
  };

  // Runs `work` on a thread of its own once `delay` (at most kLongestWait) has passed on the
  // clock. Work not yet due when the desktop is destroyed is dropped. Safe for concurrent use.
  void after(std::chrono::milliseconds delay, std::function<void()> work) {
    delayed_.after(std::min<std::chrono::milliseconds>(delay, kLongestWait), std::move(work));
  }

  // Blocks the calling thread for `delay` (at most kLongestWait) on the clock, as a slow app or
  // prompt does; cut short (false) when the desktop is being destroyed. Safe for concurrent use.
  bool sleep(std::chrono::milliseconds delay) {
    return delayed_.sleep(std::min<std::chrono::milliseconds>(delay, kLongestWait));
  }

 private:
  void refreshLocked();
  void reloadLocked(const FolderWatch::Changes& changes);
  void wakeLocked();
  void watch();
  int effectsLogLocked();
  DesktopFacet& facetOf(std::type_index type, const std::function<std::unique_ptr<DesktopFacet>()>& make);

  const std::string folder_;
  const std::shared_ptr<Clock> clock_;
  const uint64_t id_;  // unique in the process, never 0: names this desktop in per-thread caches
  std::mutex mutex_;  // guards everything below but the effects log, the feed and delayed work
  FolderWatch watch_;
  bool loaded_ = false;            // false until the folder is first read
  std::set<std::string> written_;  // state files `update` replaced since the last reading
  std::shared_ptr<const DesktopState> state_;
  std::map<std::type_index, std::unique_ptr<DesktopFacet>> facets_;
  std::set<std::string> pending_;  // changed files the watcher has not delivered yet
  UniqueFd wake_;                  // an eventfd that wakes the watcher
  std::thread watcher_;
  bool stopping_ = false;
  // The reading last replaced, for the watcher to free after its delivery.
  std::shared_ptr<const DesktopState> retired_;
  std::mutex effectsMutex_;
  UniqueFd effects_;  // "effects.log", open for appending; guarded by effectsMutex_
  ChangeFeed feed_;
  DelayedWork delayed_{*clock_};
};

}  // namespace vantle::platform
