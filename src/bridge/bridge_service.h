// The bridge's face toward the app: "bridge.listen", "bridge.send", "bridge.close",
// "bridge.stop" (behind the caller gate) and "browsers.installed". At most one listening
// session at a time. Every member runs on the main thread.
#pragma once

#include <memory>
#include <set>
#include <string>

#include "bridge/bridge_gate.h"
#include "bridge/bridge_operations.h"
#include "bridge/bridge_session.h"
#include "bridge/bridge_setup.h"
#include "bridge/installed_browsers.h"
#include "core/json.h"
#include "core/operation_backend.h"

namespace vantle::bridge {

class BridgeService final : public BridgeOperations {
 public:
  explicit BridgeService(BridgeSetup setup, InstalledBrowsers::Lookup browsers = InstalledBrowsers::Lookup::live());
  BridgeService(const BridgeService&) = delete;
  BridgeService& operator=(const BridgeService&) = delete;
  ~BridgeService() override;

  // The five operation names `run` serves.
  static const std::set<std::string>& ops();

  // Runs one operation with validated arguments; throws HelperFailure. "bridge.listen" emits
  // the session's events and answers {"ended": reason} when the session ends: "stop",
  // "input_closed", or "cancelled" when its request task is cancelled.
  Awaitable<Json> run(std::string op, Json args, Emit emit) override;

  // The app's input ended: a running session ends with "input_closed".
  void inputClosed() override;

 private:
  Awaitable<Json> listen(Emit emit);

  BridgeSetup setup_;
  InstalledBrowsers::Lookup browsers_;
  BridgeGate gate_;
  std::shared_ptr<BridgeSession> session_;
};

}  // namespace vantle::bridge
