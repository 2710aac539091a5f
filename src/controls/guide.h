// The guide helpers: the visible windows ("guide.windows"), whether the Mac has Touch ID
// ("guide.touchId"), and where one control of one app is ("guide.find"). They never fail on a
// missing Accessibility permission: the answers carry "trusted" instead.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls/guide_service.h"
#include "platform/ax.h"
#include "platform/desktop.h"

namespace vantle::Guide {

inline constexpr std::size_t kMaxWindows = 200;

// What "guide.find" looks for.
struct Want {
  std::optional<std::string> identifier;
  std::optional<std::string> title;
  std::optional<std::string> role;
  friend bool operator==(const Want&, const Want&) = default;
};

// The last control found, kept to answer a repeated find without a search.
struct Kept {
  int32_t pid = 0;
  Want want;
  platform::AXElementPtr element;
};

// The rows of a window list (maps under the system's window keys), at most kMaxWindows;
// `bundleIds` caches each owner's bundle identifier for the call. Pure apart from the lookups.
Json windowRows(const std::vector<Json>& list, platform::Desktop& desktop,
                std::map<int32_t, std::string>& bundleIds);

// The "guide.windows" answer from the list (none when it could not be had).
Json windows(const std::optional<std::vector<Json>>& list, platform::Desktop& desktop);

// Whether Touch ID can be used. Blocks on the system; any thread.
bool touchId(platform::Desktop& desktop);

// The search of "guide.find" once the app is known: the answer, and what to keep. Blocks on the
// other app for at most about 0.4 seconds plus its last reads; any thread.
std::pair<Json, std::optional<Kept>> search(platform::Desktop& desktop, int32_t pid, const Want& want,
                                            bool reveal, std::optional<Kept> kept);

// The guide over `desktop` (which must outlive it).
std::unique_ptr<GuideService> liveService(platform::Desktop& desktop);

}  // namespace vantle::Guide
