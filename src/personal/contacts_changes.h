// The contact change streams ("contacts.changes") as the dispatcher reaches them.
#pragma once

#include <string>

#include "base/json.h"
#include "core/operation_backend.h"
#include "runtime/asio.h"

namespace vantle {

// One per helper; main thread only.
class ContactsChanges {
 public:
  virtual ~ContactsChanges() = default;
  // Opens the stream `streamId` and emits one event per settled burst of changes; answers
  // {"ended", "events"} when the stream ends. Throws "busy" for an id already open and
  // "os_permission" without Contacts access. Cancelling the request ends the stream ("stopped").
  virtual Awaitable<Json> start(std::string streamId, Emit emit) = 0;
  // Ends the open stream `streamId` with `reason`; does nothing for an id that is not open.
  // Never fails.
  virtual void end(const std::string& streamId, const std::string& reason) = 0;
};

}  // namespace vantle
