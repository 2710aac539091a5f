// Privacy permission status and requests, as the dispatcher reaches them. The permission
// functions keep no service object; this interface is the seam where they plug in.
#pragma once

#include <string>

#include "base/json.h"
#include "runtime/asio.h"

namespace vantle {

// Main thread only.
class PermissionsService {
 public:
  virtual ~PermissionsService() = default;
  // "permissions.status": the seven-key answer; `systemEvents` also launches System Events
  // hidden to read its automation state. Never fails. Each automation check waits at most its
  // bounded time; the request's cancellation does not end those waits.
  virtual Awaitable<Json> status(bool systemEvents) = 0;
  // "permissions.request" for one permission kind: {"state"} after the system's prompt (and
  // {"asking": true} while that app is already being asked about). Throws "bad_input" for a
  // kind outside the table; a Contacts or Calendars prompt that fails throws its error. The
  // request's cancellation does not end a prompt that waits for the person.
  virtual Awaitable<Json> request(std::string kind) = 0;
};

}  // namespace vantle
