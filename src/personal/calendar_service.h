// The calendar service as the dispatcher reaches it.
#pragma once

#include <string>

#include "core/json.h"
#include "core/unsupported.h"

namespace vantle {

// One per helper; main thread only; its event store is made on first use.
class CalendarService {
 public:
  virtual ~CalendarService() = default;
  virtual Json list() = 0;                                           // "calendar.list"
  virtual Json events(const Json& args) = 0;                         // "calendar.events"
  virtual Json change(const Json& args, const std::string& action) = 0;  // "create", "update", "delete"
  virtual Json restore(const Json& args) = 0;                        // "calendar.restore"
};

class UnsupportedCalendarService final : public CalendarService {
 public:
  Json list() override { throw notSupported(); }
  Json events(const Json&) override { throw notSupported(); }
  Json change(const Json&, const std::string&) override { throw notSupported(); }
  Json restore(const Json&) override { throw notSupported(); }
};

}  // namespace vantle
