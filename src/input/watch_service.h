// Demonstration recording as the dispatcher reaches it.
#pragma once

#include <cstdint>
#include <string>

#include "base/json.h"
#include "core/operation_backend.h"
#include "runtime/asio.h"

namespace vantle {

// "watch.start": the recording's session, time limit, picture period and picture folder.
struct WatchStartArgs {
  std::string sessionId;
  int64_t maxSeconds = 0;
  int64_t pictureEveryMs = 0;
  std::string folder;  // absolute

  static WatchStartArgs read(const Json& args);
};

// One per helper; main thread only.
class WatchService {
 public:
  virtual ~WatchService() = default;
  // "watch.start": streams the recording's observations as events until it ends ("watch.stop",
  // "watch.done", its time limit), then answers {"ended", "events"}. Throws "os_permission"
  // without the grants it needs. Cancelling the request ends the recording as a stop does.
  virtual Awaitable<Json> start(WatchStartArgs args, Emit emit) = 0;
  // "watch.stop" and "watch.done": end the recording `sessionId` names ("watch.done" answers
  // {"done": true} for the running one).
  virtual Json stop(const std::string& sessionId) = 0;
  virtual Json done(const std::string& sessionId) = 0;
};

}  // namespace vantle
