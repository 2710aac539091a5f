// The helper's side of the browser bridge as the dispatcher reaches it.
#pragma once

#include <string>

#include "base/json.h"
#include "core/operation_backend.h"
#include "runtime/asio.h"

namespace vantle {

// "bridge.send": the connection and the frame to write to it, an object or (as a RawJSON) the
// text dump() writes of it.
struct BridgeSend {
  std::string conn;
  Json frame;
};

// One per helper; main thread only. Every operation but "browsers.installed" (which never
// fails) is behind the bridge's caller gate, which throws "unavailable" for a caller that fails
// the check.
class BridgeService {
 public:
  virtual ~BridgeService() = default;
  // "bridge.listen": emits the session's events and answers {"ended": reason} when the session
  // ends: "stop", "input_closed", or "cancelled" when its request is cancelled. Throws "busy"
  // while a session listens and "bridge_failed" when no socket can be made.
  virtual Awaitable<Json> listen(Emit emit) = 0;
  // "bridge.send": {"sent": true}; throws "not_found" without a session or that connection.
  virtual Awaitable<Json> send(BridgeSend send) = 0;
  // "bridge.close": {"closed": whether the session held the connection `conn`}.
  virtual Awaitable<Json> close(std::string conn) = 0;
  // "bridge.stop": ends the session; {"stopped": true}.
  virtual Awaitable<Json> stop() = 0;
  // "browsers.installed": the browsers this computer has.
  virtual Awaitable<Json> installed() = 0;
  // Ends a listening session with "input_closed"; does nothing otherwise.
  virtual void inputClosed() = 0;
};

}  // namespace vantle
