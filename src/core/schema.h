// The operation table: every operation name and the shape its arguments must have.
#pragma once

#include <cstddef>
#include <string>

#include "core/json.h"

namespace vantle::RequestSchema {

// Accepts `args` for `op` or throws HelperFailure::badInput() (an unknown op, or arguments that
// break the op's shape). For "input.run" and "signins.*" it also builds and drops the validated
// plan or call, whose own refusals pass through unchanged. Pure; safe for concurrent use.
void validate(const std::string& op, const Json& args);

// True when `op` is one of the operations of the table.
bool knows(const std::string& op);

// The number of operations in the table (55).
std::size_t operationCount();

}  // namespace vantle::RequestSchema
