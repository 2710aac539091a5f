// The tap facet of the simulated desktop ("tap.json", docs/platform.md): the person's key and
// mouse-button presses that event taps see, in list order, and whether the system refuses taps.
// Safe for concurrent use.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/desktop.h"
#include "platform/desktop_facet.h"
#include "platform/published.h"

namespace vantle::platform {

// The tap's notices that the system disabled it.
inline constexpr uint32_t kTapDisabledByTimeoutType = 0xFFFFFFFE;
inline constexpr uint32_t kTapDisabledByUserInputType = 0xFFFFFFFF;

// One entry of the list; the fields its type does not use stay at their defaults.
struct TapEntry {
  int64_t seq = 0;    // 0 when missing, not whole or not positive
  uint32_t type = 0;  // event type number or one of the notices; 0 for a type no tap sees
  double x = 0, y = 0;
  uint16_t keyCode = 0;
  uint64_t flags = 0;
  int64_t textLength = 0;  // UTF-16 units of the text a key press carries
};

struct TapEvents {
  std::vector<TapEntry> entries;  // in list order
  int64_t highestSeq = 0;
  bool refuse = false;  // the system makes no tap
};

class TapEventsFacet final : public DesktopFacet {
 public:
  std::set<std::string> files() const override { return {"tap.json"}; }
  void onChange(const DesktopState& state) override;
  // The list as last read: on the desktop's watcher thread, the list of the change it delivers.
  std::shared_ptr<const TapEvents> current() const { return events_.current(); }

 private:
  Published<std::shared_ptr<const TapEvents>> events_;
};

// The list as "tap.json" now holds it (a change made before the call is seen).
std::shared_ptr<const TapEvents> tapEvents(Desktop& desktop);

}  // namespace vantle::platform
