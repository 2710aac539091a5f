// The front-app history and focus give-back as the dispatcher reaches them.
#pragma once

#include "core/json.h"
#include "core/unsupported.h"

namespace vantle {

// One per helper; main thread only. Building the live one seeds the history with the app in
// front and starts watching front-app changes.
class FrontBackService {
 public:
  virtual ~FrontBackService() = default;
  virtual Awaitable<Json> giveBack(Json args) = 0;  // "apps.frontBack"
  virtual Json presses() = 0;                       // "apps.presses"
};

class UnsupportedFrontBackService final : public FrontBackService {
 public:
  Awaitable<Json> giveBack(Json) override { return unsupportedAsync(); }
  Json presses() override { throw notSupported(); }
};

}  // namespace vantle
