// The operations of the browser bridge: "bridge.listen", "bridge.send", "bridge.close",
// "bridge.stop" and "browsers.installed".
#pragma once

#include <vector>

#include "bridge/bridge_service.h"
#include "core/operation.h"

namespace vantle {

// One row per operation, each calling `bridge` (which must outlive the rows).
std::vector<Operation> bridgeOperations(BridgeService& bridge);

}  // namespace vantle
