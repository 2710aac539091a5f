// Demonstration recording as the dispatcher reaches it.
#pragma once

#include "base/json.h"
#include "core/operation_backend.h"
#include "runtime/asio.h"

namespace vantle {

// One per helper; main thread only.
class WatchService {
 public:
  virtual ~WatchService() = default;
  // "watch.start": streams the recording's observations as events until it ends ("watch.stop",
  // "watch.done", its time limit), then answers {"ended", "events"}. Throws "os_permission"
  // without the grants it needs. Cancelling the request ends the recording as a stop does.
  virtual Awaitable<Json> start(Json args, Emit emit) = 0;
  // "watch.stop" and "watch.done": end the recording "sessionId" names ("watch.done" answers
  // {"done": true} for the running one).
  virtual Json stop(const Json& args) = 0;
  virtual Json done(const Json& args) = 0;
};

}  // namespace vantle
