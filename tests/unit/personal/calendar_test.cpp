#include <gtest/gtest.h>

#include "core/helper_failure.h"
#include "personal/calendar_arguments.h"
#include "personal/calendar_objects.h"
#include "personal/live_calendar_service.h"
#include "temp_desktop.h"

namespace vantle {
namespace {

using Guests = std::optional<std::vector<std::string>>;

std::string outcome(const std::function<void()>& call) {
  try {
    call();
    return "ok";
  } catch (const HelperFailure& failure) {
    return failure.code() + ": " + failure.message();
  }
}

TEST(CalendarAttendees, TheFiveStepsInOrder) {
  const std::string invite =
      "not_supported: On a Mac, add the event without guests and send the invitation by email.";
  const std::string guests = "not_supported: This helper cannot delete an event with guests.";
  struct Case {
    Guests requested;
    std::vector<std::string> existing;
    bool deleting, restoring;
    std::string expected;
  } cases[] = {
      {std::nullopt, {"a@b.co"}, true, false, guests},              // 1: deleting an event with guests
      {Guests(std::vector<std::string>{}), {}, true, false, "ok"},  //    ... without guests goes on
      {std::nullopt, {"a@b.co"}, false, false, "ok"},               // 2: no guests asked for
      {Guests(std::vector<std::string>{"A@B.co"}),
       {"a@b.co"},
       false,
       true,
       "ok"},  // 3: a restore of the same guests, any case
      {Guests(std::vector<std::string>{"a@b.co", "A@b.co"}), {"a@b.co"}, false, true, "ok"},
      {Guests(std::vector<std::string>{"c@d.co"}), {"a@b.co"}, false, true, invite},  // 4: other guests
      {Guests(std::vector<std::string>{"a@b.co"}),
       {"a@b.co"},
       false,
       false,
       invite},  //    a change may not name guests
      {Guests(std::vector<std::string>{}), {"a@b.co"}, false, false, invite},  //    nor clear them
      {Guests(std::vector<std::string>{}), {}, false, false, "ok"},            // 5: both empty
      {Guests(std::vector<std::string>{}), {}, false, true, "ok"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome([&] { checkAttendees(c.requested, c.existing, c.deleting, c.restoring); }), c.expected);
  }
}

TEST(AlarmValue, RestoresWhatTheObjectSays) {
  auto alarm =
      restoreAlarm(Json{{"relative", -600},
                        {"proximity", 2},
                        {"email", "a@b.co"},
                        {"sound", 5},
                        {"location", {{"title", "Gym"}, {"radius", 10}, {"latitude", 1}, {"longitude", 2}}}});
  EXPECT_EQ(
      alarmObject(alarm),
      (Json{{"relative", -600.0},
            {"proximity", 2},
            {"email", "a@b.co"},
            {"location", {{"title", "Gym"}, {"radius", 10.0}, {"latitude", 1.0}, {"longitude", 2.0}}}}));
  auto absolute = restoreAlarm(Json{{"relative", "ignored"},
                                    {"absolute", "2025-03-01T08:30:00.250+01:00"},
                                    {"location", {{"title", "x"}, {"radius", 1}, {"latitude", 3}}}});
  EXPECT_EQ(alarmObject(absolute), (Json{{"relative", 0.0},
                                         {"proximity", 0},
                                         {"absolute", "2025-03-01T07:30:00.250Z"},
                                         {"location", {{"title", "x"}, {"radius", 1.0}}}}));
  for (const Json& bad :
       {Json{{"proximity", 0}}, Json{{"absolute", "2025-03-01"}}, Json{{"relative", true}},
        Json{{"relative", 1}, {"location", {{"radius", 1}}}},
        Json{{"relative", 1},
             {"location", {{"title", "x"}, {"radius", 1}, {"latitude", 1}, {"longitude", "2"}}}}}) {
    EXPECT_THROW(restoreAlarm(bad), HelperFailure) << bad.dump();
  }
}

TEST(CalendarObjects, TimestampsCoverEveryYear) {
  using std::chrono::microseconds;
  EXPECT_EQ(eventTimestamp(EventTime(microseconds(1'740'817'800'250'999))), "2025-03-01T08:30:00.250Z");
  EXPECT_EQ(eventTimestamp(EventTime(microseconds(253'402'300'799'999'999))), "9999-12-31T23:59:59.999Z");
  EXPECT_EQ(eventTimestamp(EventTime(microseconds(-62'135'596'800'000'000))), "0001-01-01T00:00:00.000Z");
}

// The check orders, over a real store in a temporary home.
class CalendarChecks : public ::testing::Test {
 protected:
  CalendarChecks()
      : service([this] { return platform::openCalendarStore(desktop.desktop()); },
                [this] { return permission; }) {}

  test_support::TempDesktop desktop{"calendar-test"};
  PermissionState permission = PermissionState::denied;
  LiveCalendarService service;
};

TEST_F(CalendarChecks, GuestsComeBeforeThePermissionAndTheGateBeforeTheStore) {
  Json create{{"title", "t"}, {"start", "2025-03-01T10:00:00Z"}, {"end", "2025-03-01T11:00:00Z"}};
  Json guests = create;
  guests["attendees"] = {"a@b.co"};
  EXPECT_EQ(outcome([&] { service.changeNow(readEventChange(guests, "create")); }),
            "not_supported: On a Mac, add the event without guests and send the invitation by email.");
  EXPECT_EQ(outcome([&] { service.changeNow(readEventChange(create, "create")); }),
            "os_permission: This operation needs permission in System Settings.");
  permission = PermissionState::granted;
  EXPECT_EQ(outcome([&] { service.changeNow(readEventChange(create, "create")); }),
            "not_found: No default calendar is available.");
}

}  // namespace
}  // namespace vantle
