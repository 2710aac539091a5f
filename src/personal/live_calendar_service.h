// The calendar service over the calendar store: calendars, events in a window, and one event
// created, changed, deleted or restored per request.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "permissions/permission_state.h"
#include "personal/calendar_service.h"
#include "personal/store_lane.h"
#include "platform/calendar_store.h"

namespace vantle {

class LiveCalendarService final : public CalendarService {
 public:
  // Opens the store (throwing platform::StoreError), off the main thread.
  using OpenStore = std::function<std::unique_ptr<platform::CalendarStore>()>;

  LiveCalendarService(OpenStore open, std::function<PermissionState()> permission);

  Awaitable<Json> list() override;
  Awaitable<Json> events(Json args) override;
  Awaitable<Json> change(Json args, std::string action) override;
  Awaitable<Json> restore(Json args) override;

  // The bodies, run whole on the lane (tests call them directly).
  Json listNow();
  Json eventsNow(const Json& args);
  Json changeNow(const Json& args, const std::string& action);
  Json restoreNow(const Json& args);

 private:
  void check();
  platform::CalendarStore& store();
  platform::Calendar calendar(const std::optional<std::string>& id);
  bool writable(const std::string& calendarId);
  void apply(const Json& args, platform::Event& event, bool creating, bool restoring);

  OpenStore open_;
  std::function<PermissionState()> permission_;
  StoreLane lane_;
  std::unique_ptr<platform::CalendarStore> store_;  // the lane's own, opened on first use
};

}  // namespace vantle
