// The operating-system services the control service needs: trust, running processes and window
// owners, application elements, waking an app's accessibility, finding and opening apps and
// links. `ControlsMac` is the live implementation; tests use fakes.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "controls/control_node.h"
#include "runtime/asio.h"

namespace vantle {

// Every member is safe for concurrent use (the alert search and the walks call them off the main
// thread); the two opens are awaited on the main thread.
class ControlsSystem {
 public:
  virtual ~ControlsSystem() = default;

  // Whether the helper is trusted for Accessibility (no prompt).
  virtual bool trusted() = 0;
  // Every running app, in the system's order.
  virtual std::vector<ControlProcess> processes() = 0;
  // The running app with `pid`, else a process that exists; none when there is no such process.
  virtual std::optional<ControlProcess> process(int32_t pid) = 0;
  // The frontmost app's pid.
  virtual std::optional<int32_t> frontPid() = 0;
  // Owners of on-screen windows, front to back, once per qualifying window.
  virtual std::vector<int32_t> windowOwners() = 0;
  // Whether `pid` shows a visible window (true when the window list cannot be read).
  virtual bool onScreen(int32_t pid) = 0;
  // The app's application element. Never fails; a dead pid's element answers nothing later.
  virtual ControlNodePtr application(int32_t pid) = 0;
  // Switches the app's accessibility on; true exactly when it was off and is now on.
  virtual bool wake(int32_t pid) = 0;
  // The helper's own pid and its parent's.
  virtual std::set<int32_t> ownPids() = 0;
  // The application location `app` names (a bundle path, a bundle identifier or an app name).
  virtual std::optional<std::string> appURL(const std::string& app) = 0;
  // The bundle identifier of the bundle at `location`; "" when none.
  virtual std::string bundleId(const std::string& location) = 0;
  // The default app for the link.
  virtual std::optional<std::string> handler(const std::string& link) = 0;
  // Opens the app at `location` without activating it and waits for it to finish launching
  // (at most 5.3 seconds after the system answers). Throws "app_error" when the system refuses.
  // The system's answer is awaited as long as it takes; cancellation cuts the launch waits short.
  virtual Awaitable<std::optional<int32_t>> openApp(std::string location) = 0;
  // Opens `link` with the app at `location`, as openApp; "app_error" names the link.
  virtual Awaitable<std::optional<int32_t>> openURL(std::string link, std::string location) = 0;
};

}  // namespace vantle
