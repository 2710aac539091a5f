// The guide helpers (window list, Touch ID availability, finding one control) as the dispatcher
// reaches them. The helpers keep no state; this interface is where they plug in.
#pragma once

#include "base/json.h"
#include "core/unsupported.h"

namespace vantle {

class GuideService {
 public:
  virtual ~GuideService() = default;
  // "guide.windows": the answer built from the on-screen window list. Main thread; never fails.
  virtual Json windows() = 0;
  // Whether Touch ID can be used. Blocks: the dispatcher calls it on the worker pool, so it
  // must be safe for concurrent use; the request's cancellation does not interrupt it.
  virtual bool touchId() = 0;
  // "guide.find": the control of "app" that the other keys describe, revealed on request.
  // Main thread; throws "os_permission" without Accessibility trust.
  virtual Json find(const Json& args) = 0;
};

// Stands in until the guide helpers are built: every operation answers "not_supported".
class UnsupportedGuideService final : public GuideService {
 public:
  Json windows() override { throw notSupported(); }
  bool touchId() override { throw notSupported(); }
  Json find(const Json&) override { throw notSupported(); }
};

}  // namespace vantle
