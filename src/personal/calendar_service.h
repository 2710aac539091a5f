// The calendar service as the dispatcher reaches it.
#pragma once

#include <string>

#include "base/json.h"
#include "core/operation_backend.h"
#include "personal/calendar_arguments.h"
#include "runtime/asio.h"

namespace vantle {

// One per helper; called on the main thread, which it never blocks: each call runs whole, one at
// a time, on the worker pool where the store lives. Every member fails with HelperFailure:
// "os_permission" without Calendars access, "bad_input" for arguments the service's own rules
// refuse; a failing store is "helper_failed". Cancellation does not interrupt a call.
class CalendarService {
 public:
  virtual ~CalendarService() = default;
  // "calendar.list": {"calendars": [...]}, the user's calendars.
  virtual Awaitable<Json> list() = 0;
  // "calendar.events": {"events": [...]}, the earliest events of the query's window, at most its limit.
  virtual Awaitable<Json> events(EventsQuery query) = 0;
  // "calendar.create", "calendar.update", "calendar.delete" (the change's action): {"id",
  // "before"}, the event's state before the change for an undo.
  virtual Awaitable<Json> change(EventChange change) = 0;
  // "calendar.restore": {"id"}; puts one event back as its "before" says (none deletes it).
  virtual Awaitable<Json> restore(EventRestore restore) = 0;
};

}  // namespace vantle
