// The calendar service as the dispatcher reaches it.
#pragma once

#include <string>

#include "base/json.h"
#include "core/unsupported.h"

namespace vantle {

// One per helper; main thread only; its event store is made on first use. Every member is
// synchronous (nothing to cancel) and fails with HelperFailure: "os_permission" without Calendars
// access, "bad_input" for arguments the service's own rules refuse.
class CalendarService {
 public:
  virtual ~CalendarService() = default;
  // "calendar.list": the user's calendars.
  virtual Json list() = 0;
  // "calendar.events": the events between "from" and "to", at most "limit".
  virtual Json events(const Json& args) = 0;
  // "calendar.create", "calendar.update", "calendar.delete" (`action` "create", "update" or
  // "delete"): the event after the change, with its "before" state for an undo.
  virtual Json change(const Json& args, const std::string& action) = 0;
  // "calendar.restore": puts one event back as "before" says (null deletes it).
  virtual Json restore(const Json& args) = 0;
};

// Stands in until the calendar store is built: every operation answers "not_supported".
class UnsupportedCalendarService final : public CalendarService {
 public:
  Json list() override { throw notSupported(); }
  Json events(const Json&) override { throw notSupported(); }
  Json change(const Json&, const std::string&) override { throw notSupported(); }
  Json restore(const Json&) override { throw notSupported(); }
};

}  // namespace vantle
