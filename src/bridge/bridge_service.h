// The helper's side of the browser bridge as the dispatcher reaches it.
#pragma once

#include <string>

#include "base/json.h"
#include "core/operation_backend.h"
#include "runtime/asio.h"

namespace vantle {

// One per helper; main thread only.
class BridgeService {
 public:
  virtual ~BridgeService() = default;
  // Runs "bridge.listen", "bridge.send", "bridge.close", "bridge.stop" (behind the bridge's
  // caller gate, which throws "unavailable" for a caller that fails the check) or
  // "browsers.installed" (never fails). "bridge.listen" emits the session's events and answers
  // {"ended": reason} when the session ends: "stop", "input_closed", or "cancelled" when its
  // request is cancelled; it throws "busy" while a session listens and "bridge_failed" when no
  // socket can be made. "bridge.send" throws "not_found" without a session.
  virtual Awaitable<Json> run(std::string op, Json args, Emit emit) = 0;
  // Ends a listening session with "input_closed"; does nothing otherwise.
  virtual void inputClosed() = 0;
};

}  // namespace vantle
