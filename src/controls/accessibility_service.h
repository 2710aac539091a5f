// The read-only Accessibility queries and the front app's identity, as the dispatcher reaches
// them. The queries keep no service state; this interface is the seam where they plug in.
#pragma once

#include <string>

#include <cstddef>
#include <string>

#include "base/json.h"
#include "runtime/asio.h"

namespace vantle {

// "ax.tree": at most `maxNodes` elements of the front app.
struct TreeArgs {
  std::size_t maxNodes = 200;

  static TreeArgs read(const Json& args);
};

// "ax.menus": the one running app `app` names (bundle id, bundle path or name), at most
// `maxItems` items.
struct MenusArgs {
  std::string app;
  std::size_t maxItems = 2000;

  static MenusArgs read(const Json& args);
};

// Main thread only.
class AccessibilityService {
 public:
  virtual ~AccessibilityService() = default;
  // "screen.displays": one object per screen. Never fails.
  virtual Json displays() = 0;
  // "ax.tree": the front app's element tree ({"app": null, "nodes": []} when no app is in
  // front), walked on the worker pool. Throws "os_permission" without Accessibility trust. The
  // walk is bounded by "maxNodes" and the elements' time-outs; cancellation does not stop it.
  virtual Awaitable<Json> tree(TreeArgs args) = 0;
  // "apps.list": the regular running apps. Never fails.
  virtual Json apps() = 0;
  // "apps.front": {"app": the front app or null}. Never fails.
  virtual Json front() = 0;
  // "ax.menus": the menus of the app "app" names, read on the worker pool. {"error":
  // "not_running"} when no app matches; throws "bad_input" when several do, "os_permission"
  // without trust, "not_found" when no menu bar can be read. Cancellation ends the pauses
  // between menu bar reads with the cancellation error; a read already running finishes.
  virtual Awaitable<Json> menus(MenusArgs args) = 0;
  // The front app's bundle identifier; "" when no app is in front or it has none. Never fails
  // ("browsers.front" is answered from it).
  virtual std::string frontBundleId() = 0;
};

}  // namespace vantle
