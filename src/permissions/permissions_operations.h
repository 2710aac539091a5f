// The operations of the privacy permissions: "permissions.status" and "permissions.request".
#pragma once

#include <vector>

#include "core/operation.h"
#include "permissions/permissions_service.h"

namespace vantle {

// One row per operation, each calling `permissions` (which must outlive the rows).
std::vector<Operation> permissionsOperations(PermissionsService& permissions);

}  // namespace vantle
