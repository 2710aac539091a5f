// The read-only Accessibility queries and the front app's identity, as the dispatcher reaches them.
// The queries keep no service state; this interface is the seam where they plug in.
#pragma once

#include <string>

#include "core/json.h"
#include "core/unsupported.h"

namespace vantle {

// Main thread only.
class AccessibilityApi {
 public:
  virtual ~AccessibilityApi() = default;
  virtual Json displays() = 0;                 // "screen.displays"
  virtual Awaitable<Json> tree(Json args) = 0;  // "ax.tree" (walks off the main thread)
  virtual Json apps() = 0;                     // "apps.list"
  virtual Json front() = 0;                    // "apps.front"
  virtual Awaitable<Json> menus(Json args) = 0;  // "ax.menus"
  // The front app's bundle identifier; "" when no app is in front or it has none. Never fails
  // once built ("browsers.front" is answered from it).
  virtual std::string frontBundleId() = 0;
};

class UnsupportedAccessibilityApi final : public AccessibilityApi {
 public:
  Json displays() override { throw notSupported(); }
  Awaitable<Json> tree(Json) override { return unsupportedAsync(); }
  Json apps() override { throw notSupported(); }
  Json front() override { throw notSupported(); }
  Awaitable<Json> menus(Json) override { return unsupportedAsync(); }
  std::string frontBundleId() override { throw notSupported(); }
};

}  // namespace vantle
