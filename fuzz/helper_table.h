// The helper's joined operation table over stand-in services, for targets that admit arguments
// and never run a call.
#pragma once

#include "core/schema.h"
#include "mac_helper/helper_operations.h"
#include "unsupported_services.h"

namespace vantle::fuzz {

inline const RequestSchema& helperTable() {
  static HelperServices services = test_support::unsupportedServices();
  static const RequestSchema schema(helperOperations(services));
  return schema;
}

}  // namespace vantle::fuzz
