// The guide helpers (window list, Touch ID availability, finding one control).
#pragma once

#include "core/json.h"
#include "core/unsupported.h"

namespace vantle {

class GuideApi {
 public:
  virtual ~GuideApi() = default;
  // "guide.windows": the answer built from the on-screen window list. Main thread.
  virtual Json windows() = 0;
  // Whether Touch ID can be used. Blocks: the dispatcher calls it on the worker pool, so it
  // must be safe for concurrent use.
  virtual bool touchId() = 0;
  virtual Json find(const Json& args) = 0;  // "guide.find". Main thread.
};

class UnsupportedGuideApi final : public GuideApi {
 public:
  Json windows() override { throw notSupported(); }
  bool touchId() override { throw notSupported(); }
  Json find(const Json&) override { throw notSupported(); }
};

}  // namespace vantle
