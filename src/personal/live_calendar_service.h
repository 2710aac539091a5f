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
  Awaitable<Json> events(EventsQuery query) override;
  Awaitable<Json> change(EventChange change) override;
  Awaitable<Json> restore(EventRestore restore) override;

  // The bodies, run whole on the lane (tests call them directly).
  Json listNow();
  Json eventsNow(const EventsQuery& query);
  Json changeNow(const EventChange& change);
  Json restoreNow(const EventRestore& restore);

 private:
  void check();
  platform::CalendarStore& store();
  platform::Calendar calendar(const std::optional<std::string>& id);
  bool writable(const std::string& calendarId);
  void apply(const EventFields& fields, platform::Event& event, bool creating, bool restoring);

  OpenStore open_;
  std::function<PermissionState()> permission_;
  StoreLane lane_;
  std::unique_ptr<platform::CalendarStore> store_;  // the lane's own, opened on first use
};

}  // namespace vantle
