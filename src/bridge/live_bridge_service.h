// The live bridge: "bridge.listen", "bridge.send", "bridge.close", "bridge.stop" (behind the
// caller gate) and "browsers.installed". At most one listening session at a time. Every member
// runs on the main thread.
#pragma once

#include <memory>
#include <string>

#include "base/json.h"
#include "bridge/bridge_gate.h"
#include "bridge/bridge_service.h"
#include "bridge/bridge_session.h"
#include "bridge/bridge_setup.h"
#include "bridge/installed_browsers.h"
#include "core/operation_backend.h"

namespace vantle::bridge {

class LiveBridgeService final : public BridgeService {
 public:
  LiveBridgeService(BridgeSetup setup, InstalledBrowsers::Lookup browsers);
  LiveBridgeService(const LiveBridgeService&) = delete;
  LiveBridgeService& operator=(const LiveBridgeService&) = delete;
  ~LiveBridgeService() override;

  Awaitable<Json> listen(Emit emit) override;
  Awaitable<Json> send(BridgeSend send) override;
  Awaitable<Json> close(std::string conn) override;
  Awaitable<Json> stop() override;
  Awaitable<Json> installed() override;
  void inputClosed() override;

 private:
  BridgeSetup setup_;
  InstalledBrowsers::Lookup browsers_;
  BridgeGate gate_;
  std::shared_ptr<BridgeSession> session_;
};

}  // namespace vantle::bridge
