// Read-only Accessibility queries: the app list, the front app, displays, an app's element tree
// and its menus, and the small element readers the rest of the helper shares.
//
// Every element these queries read carries a 1.0-second messaging time-out, and the reads of
// "ax.tree" and "ax.menus" run on the worker pool, so an app that stops answering never holds
// up the main thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "controls/accessibility_service.h"
#include "platform/ax.h"
#include "platform/desktop.h"
#include "platform/workspace.h"
#include "runtime/asio.h"

namespace vantle::Accessibility {

using platform::AXElement;
using platform::AXElementPtr;

// The messaging time-out every element of these queries carries.
inline constexpr double kMessagingTimeout = 1.0;

// Texts read from elements are cut to this many user-perceived characters.
inline constexpr std::size_t kMaxText = 2000;

// Element readers: stateless, blocking for at most the element's time-out; any thread.
// One attribute; none when the read fails or gives no value.
std::optional<platform::AXValue> value(const AXElement& element, std::string_view attribute);
// The attribute's text cut to kMaxText characters; "" when unreadable or not text.
std::string text(const AXElement& element, std::string_view attribute);
// The attribute's elements, each set to kMessagingTimeout; empty when unreadable or not a list.
std::vector<AXElementPtr> elements(const AXElement& element, std::string_view attribute);
// Position then size; each part that cannot be read stays zero.
platform::AXRect frame(const AXElement& element);

// {"name", "bundleId", "pid", "active", "hidden"} of one running app.
Json appObject(const platform::RunningApplication& app);

// "apps.list": the regular apps in the system's order. Never fails.
Json apps(platform::Desktop& desktop);
// "apps.front": {"app": app object or null}. Never fails.
Json front(platform::Desktop& desktop);
// "screen.displays": one object per screen. Never fails.
Json displays(platform::Desktop& desktop);

// "ax.tree" of the front app, at most `maxNodes` elements. Throws "os_permission" without trust.
// Main thread; the walk runs on the worker pool.
Awaitable<Json> tree(std::size_t maxNodes, platform::Desktop& desktop);

// "ax.menus" of the one running app that `args.app` names (bundle id, bundle path, or name), at
// most `args.maxItems` items. {"error": "not_running"} when none matches; throws "bad_input"
// when several do, "os_permission" without trust, "not_found" when no menu bar can be read in 20
// tries. `running` replaces the system's list of running apps when given. Main thread; reads run
// on the worker pool.
Awaitable<Json> menus(MenusArgs args, std::optional<std::vector<platform::RunningApplication>> running,
                      platform::Desktop& desktop);

// The queries over `desktop`, as the dispatcher reaches them. The desktop must outlive the service.
std::unique_ptr<AccessibilityService> liveService(platform::Desktop& desktop);

}  // namespace vantle::Accessibility
