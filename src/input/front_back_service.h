// The front-app history and focus give-back as the dispatcher reaches them.
#pragma once

#include <cstdint>

#include "base/json.h"
#include "runtime/asio.h"

namespace vantle {

// "apps.frontBack": the moment (milliseconds since 1970) the assistant was asked, and how far
// around it a change of the front app counts.
struct FrontBackArgs {
  int64_t atMs = 0;
  int64_t withinMs = 0;

  static FrontBackArgs read(const Json& args);
};

// One per helper; main thread only. Building the live one seeds the history with the app in
// front and starts watching front-app changes.
class FrontBackService {
 public:
  virtual ~FrontBackService() = default;
  // "apps.frontBack": gives the focus back to the app that was in front at `atMs`, when the
  // front changed within `withinMs`; answers what it did. Raising the app runs on the worker
  // pool and is not interrupted by the request's cancellation.
  virtual Awaitable<Json> giveBack(FrontBackArgs args) = 0;
  // "apps.presses": the presses the front-app history kept. Never fails.
  virtual Json presses() = 0;
};

}  // namespace vantle
