// The helper's operation table: every area's rows joined, with the rows that reach across areas.
#pragma once

#include <vector>

#include "core/operation.h"

namespace vantle {

struct HelperServices;

// The rows of all 55 operations, each bound to the service in `services` that serves it (which
// must outlive the rows). REQUIRES: every member of `services` set.
std::vector<Operation> helperOperations(HelperServices& services);

}  // namespace vantle
