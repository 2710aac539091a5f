// The front-app history and its timing rules: which app was in front just before a browser, and
// whether an observation or a press can be trusted. Plain values, main thread only. Moments are
// seconds since 1970.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/input_events.h"

namespace vantle {

// One front-app observation.
struct FrontApp {
  int32_t pid = 0;
  std::string name;                // "" when the app has none
  std::string bundleId;            // "" when the app has none
  std::optional<double> launched;  // launch date; none when the system gives none
  friend bool operator==(const FrontApp&, const FrontApp&) = default;
};

// Whether the main thread kept ticking, so that a change seen right after a stall is "held".
struct FrontStall {
  static constexpr double tick = 0.25;  // the ticker's interval
  static constexpr double late = 0.75;  // a gap above this is a stall; held this long after it

  std::optional<double> last;   // the latest tick
  std::optional<double> ended;  // when the latest stall ended (the first tick after the gap)

  void ticked(double now);
  // True when an observation made at `now` is not reliable.
  bool held(double now) const;
};

class FrontHistory {
 public:
  static constexpr std::size_t keep = 32;

  struct Entry {
    FrontApp app;
    double at;
    bool held;
  };

  // Appends a change (a re-activation of the app already last is none); keeps the newest 32.
  void record(const FrontApp& app, double at, bool held);

  // The app in front just before `pid`, when `pid` is the last entry, recorded within [since,
  // until], and the entry before it was recorded strictly before `since`.
  std::optional<FrontApp> before(int32_t pid, double since, double until) const;

  const std::vector<Entry>& entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;  // oldest first
};

// The rules of the person's last press.
namespace FrontInput {

inline constexpr double window = 1.0;  // slack before the window's start

// The nine event types that count as a press, in order.
extern const platform::EventType presses[9];

// The least of the nine readings; none when any is negative or not finite.
std::optional<double> since(const std::function<double(platform::EventType)>& secondsSince);

// Whether the last press (`now` minus `seconds`) came at or after `start` minus `window`; none
// without a reading.
std::optional<bool> theirs(std::optional<double> seconds, double now, double start);

}  // namespace FrontInput

}  // namespace vantle
