/*
 * Builds the rows that connect the permission operations to the service, each with the shape of
 * its arguments, a reader that extracts the typed value and a call that passes it on.
 */
#include "permissions/permissions_operations.h"

#include <string>

#include "core/shapes.h"

namespace vantle {

using namespace shapes;

std::vector<Operation> permissionsOperations(PermissionsService& permissions) {
  PermissionsService* service = &permissions;
  std::vector<Operation> rows;
  // The argument may be left out and then reads as false, so nothing is launched.
  rows.push_back(typedOperation(
      "permissions.status", [] { return map({{"system_events", Field::boolean()}}, {}); },
      [](const Json& args) { return args.value("system_events", false); },
      [service](bool systemEvents, Emit) { return service->status(systemEvents); }));
  rows.push_back(typedOperation(
      "permissions.request",
      [] {
        // Each automation kind is "automation_" plus a key of Permissions::automationApps(), so a
        // new app needs an entry in both.
        return map({{"kind", Field::oneOf({"accessibility", "screen_recording", "input_monitoring", "contacts",
                                           "calendar", "automation_messages", "automation_mail",
                                           "automation_system_events", "automation_safari"})}},
                   {"kind"});
      },
      [](const Json& args) { return args.at("kind").get<std::string>(); },
      [service](std::string kind, Emit) { return service->request(std::move(kind)); }));
  return rows;
}

}  // namespace vantle
