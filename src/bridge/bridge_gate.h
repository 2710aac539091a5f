// The caller gate of the bridge operations: they run only while the helper's parent is the
// signed assistant app that started it. The full check runs again whenever the parent changes.
#pragma once

#include <sys/types.h>

#include <optional>

#include "bridge/bridge_setup.h"

namespace vantle::bridge {

class BridgeGate {
 public:
  explicit BridgeGate(BridgeSetup setup) : setup_(std::move(setup)) {}

  // Returns when the parent passes (or already passed) the caller check; throws HelperFailure
  // "unavailable" otherwise. Main thread.
  void check();

 private:
  BridgeSetup setup_;
  std::optional<pid_t> verified_;  // the parent that last passed
};

}  // namespace vantle::bridge
