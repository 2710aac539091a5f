// The system side of the front-app history and focus give-back; FrontMac is the live one, tests
// pass fakes.
#pragma once

#include <functional>
#include <optional>
#include <set>

#include "input/front_history.h"
#include "runtime/asio.h"

namespace vantle {

class FrontSystem {
 public:
  using Handler = std::function<void(const FrontApp& app, bool held)>;

  virtual ~FrontSystem() = default;
  // Whether the helper is trusted for the Accessibility interface (never prompts).
  virtual bool trusted() = 0;
  // The app now in front; none when there is none.
  virtual std::optional<FrontApp> front() = 0;
  // Seconds since the person's last press (FrontInput::since); none when unreadable.
  virtual std::optional<double> sinceInput() = 0;
  // Starts reporting every app activation to `handler`, on the main thread, with whether the
  // observation is held. Called once.
  virtual void watch(Handler handler) = 0;
  // The helper's own process id and its parent's.
  virtual std::set<int32_t> ownPids() = 0;
  // Brings exactly this app (same pid, bundle id and launch date) to the front; true when done.
  // Main thread; the work runs off it.
  virtual Awaitable<bool> raise(FrontApp app) = 0;
};

}  // namespace vantle
