// The answer to an operation this helper has no row for.
#pragma once

#include "core/helper_failure.h"

namespace vantle {

inline HelperFailure notSupported() {
  return {"not_supported", "That Mac helper operation is not supported."};
}

}  // namespace vantle
