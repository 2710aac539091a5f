// Demonstration recording as the dispatcher reaches it.
#pragma once

#include "core/json.h"
#include "core/operation_backend.h"
#include "core/unsupported.h"

namespace vantle {

// One per helper; main thread only.
class WatchService {
 public:
  virtual ~WatchService() = default;
  // "watch.start": streams the recording's events until it ends, then answers.
  virtual Awaitable<Json> start(Json args, Emit emit) = 0;
  virtual Json stop(const Json& args) = 0;  // "watch.stop"
  virtual Json done(const Json& args) = 0;  // "watch.done"
};

class UnsupportedWatchService final : public WatchService {
 public:
  Awaitable<Json> start(Json, Emit) override { return unsupportedAsync(); }
  Json stop(const Json&) override { throw notSupported(); }
  Json done(const Json&) override { throw notSupported(); }
};

}  // namespace vantle
