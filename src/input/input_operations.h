// The operations of input and demonstration recording: "input.idle", "input.run", the recording
// ("watch.start", "watch.stop", "watch.done") and the front-app history ("apps.frontBack",
// "apps.presses"). "input.release" also stops other areas and is joined by the program.
#pragma once

#include <vector>

#include "core/operation.h"
#include "input/front_back_service.h"
#include "input/input_service.h"
#include "input/watch_service.h"

namespace vantle {

// One row per operation, each calling the service that serves it (which must outlive the rows).
std::vector<Operation> inputOperations(InputService& input, WatchService& watch, FrontBackService& front);

}  // namespace vantle
