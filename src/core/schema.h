// The operation table: every operation name and the shape its arguments must have.
#pragma once

#include <string>

#include "core/json.h"

namespace vantle::RequestSchema {

// Accepts `args` for `op` or throws HelperFailure::badInput() (an unknown op, or arguments that
// break the op's shape). For "input.run" and "signins.*" it also builds and drops the validated
// plan or call, whose own refusals pass through unchanged. Pure; safe for concurrent use.
void validate(const std::string& op, const Json& args);

// True when `op` is one of the operations of the table.
bool knows(const std::string& op);

}  // namespace vantle::RequestSchema
