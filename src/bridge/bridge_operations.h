// The helper's side of the browser bridge as the dispatcher reaches it.
#pragma once

#include <array>
#include <string_view>

#include "core/json.h"
#include "core/operation_backend.h"
#include "core/unsupported.h"

namespace vantle {

// The five operations the bridge serves; the dispatcher sends them all to `run`.
inline constexpr std::array<std::string_view, 5> kBridgeOps = {"bridge.listen", "bridge.send", "bridge.close",
                                                               "bridge.stop", "browsers.installed"};

// One per helper; main thread only.
class BridgeOperations {
 public:
  virtual ~BridgeOperations() = default;
  // Runs one of kBridgeOps (applying the bridge's own caller gate).
  virtual Awaitable<Json> run(std::string op, Json args, Emit emit) = 0;
  // Ends a listening session with "input_closed"; does nothing otherwise.
  virtual void inputClosed() = 0;
};

class UnsupportedBridge final : public BridgeOperations {
 public:
  Awaitable<Json> run(std::string, Json, Emit) override { return unsupportedAsync(); }
  void inputClosed() override {}
};

}  // namespace vantle
