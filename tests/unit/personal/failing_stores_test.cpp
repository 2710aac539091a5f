// The personal services over stores that fail or stall (tests/support/faulty_stores.h): a failure
// of the store reaches the request (which answers "helper_failed") and writes nothing, and a read
// that is under way can be stopped while other requests are answered.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "core/helper_failure.h"
#include "faulty_stores.h"
#include "personal/calendar_arguments.h"
#include "personal/contacts_arguments.h"
#include "personal/live_calendar_service.h"
#include "personal/live_contacts_service.h"
#include "platform/sqlite_db.h"
#include "temp_desktop.h"

namespace vantle {
namespace {

using test_support::FaultyCalendarStore;
using test_support::FaultyContactStore;
using test_support::StoreFaults;

// The loop standing in for the main thread. It lives as long as the process, as the helper's
// does: a pool job may let go of what it shares with the loop after its request has ended.
asio::io_context& mainLoop() {
  static auto* loop = new asio::io_context;
  return *loop;
}

// Runs the loop (and whatever else waits on it) until `done` says so.
void runUntil(const std::function<bool()>& done) {
  while (!done()) {
    mainLoop().restart();
    mainLoop().run_for(std::chrono::milliseconds(10));
  }
}

// Runs the task on the loop to its end: its value, or what it threw.
template <class T>
T finish(Awaitable<T> task) {
  std::optional<T> value;
  std::exception_ptr error;
  bool done = false;
  asio::co_spawn(mainLoop(), std::move(task), [&](std::exception_ptr e, T result) {
    error = e;
    if (!e) value = std::move(result);
    done = true;
  });
  runUntil([&] { return done; });
  if (error) std::rethrow_exception(error);
  return std::move(*value);
}

// The failure of type E the task ends with; none when it ends otherwise.
template <class E, class T>
std::optional<E> failureOf(Awaitable<T> task) {
  try {
    finish(std::move(task));
  } catch (const E& failure) {
    return failure;
  } catch (...) {
  }
  return std::nullopt;
}

// Whether the task ends with the store's own failure.
template <class T>
bool storeFails(Awaitable<T> task) {
  return failureOf<platform::StoreError>(std::move(task)).has_value();
}

class FailingContactStore : public ::testing::Test {
 protected:
  FailingContactStore() {
    Contact ann;
    ann.givenName = "Ann";
    ann.familyName = "Lee";
    ann.phoneNumbers = {{"mobile", "(415) 555-0100"}};
    annId = platform::openContactStore(desktop.desktop())->add(ann);
    Contact bob;
    bob.givenName = "Bob";
    platform::openContactStore(desktop.desktop())->add(bob);
  }

  test_support::TempDesktop desktop{"failing-contacts"};
  std::shared_ptr<StoreFaults> faults = std::make_shared<StoreFaults>();
  LiveContactsService service{[this] {
                                return std::make_unique<FaultyContactStore>(
                                    platform::openContactStore(desktop.desktop()), faults);
                              },
                              [] { return PermissionState::granted; }};
  std::string annId;
};

TEST_F(FailingContactStore, EveryReadAndSaveFailsAndNothingIsWritten) {
  faults->readsFail = true;
  faults->savesFail = true;
  EXPECT_TRUE(storeFails(service.search(readContactSearch(Json{{"query", "a"}}, false))));
  EXPECT_TRUE(storeFails(service.search(readContactSearch(Json{{"name", "Ann Lee"}}, true))));
  EXPECT_TRUE(storeFails(service.snapshot("r")));
  EXPECT_TRUE(storeFails(service.byHandles(readHandlesLookup(Json{{"handles", {"+14155550100"}}}))));
  EXPECT_TRUE(storeFails(service.upsert(readContactEdit(Json{{"id", annId}, {"given_name", "X"}}))));
  EXPECT_TRUE(storeFails(service.upsert(readContactEdit(Json{{"given_name", "New"}}))));
  EXPECT_EQ(platform::openContactStore(desktop.desktop())->fetch(annId)->givenName, "Ann");

  faults->readsFail = false;
  faults->savesFail = false;
  EXPECT_EQ(finish(service.search(readContactSearch(Json{{"query", "ann"}}, false)))["contacts"].size(), 1u);
}

// A snapshot held at its first card: the same run is busy meanwhile, and its stop ends it.
TEST_F(FailingContactStore, AReadingSnapshotIsBusyAndStopsWhenAsked) {
  std::mutex mutex;
  std::condition_variable changed;
  bool reached = false, released = false;
  faults->eachContact = [&] {
    std::unique_lock lock(mutex);
    reached = true;
    changed.notify_all();
    changed.wait(lock, [&] { return released; });
  };
  std::exception_ptr ended;
  bool done = false;
  asio::co_spawn(mainLoop(), service.snapshot("s2"), [&](std::exception_ptr e, Json) {
    ended = e;
    done = true;
  });
  auto reading = [&] {
    std::lock_guard lock(mutex);
    return reached;
  };
  runUntil(reading);

  auto busy = failureOf<HelperFailure>(service.snapshot("s2"));
  ASSERT_TRUE(busy);
  EXPECT_EQ(*busy, HelperFailure("busy", "That contacts snapshot is already reading."));
  EXPECT_EQ(service.snapshotStop("s2"), (Json{{"stopped", true}}));
  {
    std::lock_guard lock(mutex);
    released = true;
  }
  changed.notify_all();
  runUntil([&] { return done; });
  try {
    std::rethrow_exception(ended);
  } catch (const HelperFailure& failure) {
    EXPECT_EQ(failure, HelperFailure("stopped", "Stopped on this computer."));
  } catch (...) {
    ADD_FAILURE() << "the snapshot ended otherwise";
  }
}

TEST(FailingCalendarStore, AFailedSaveAnswersTheStoresFailureAndKeepsTheEvent) {
  test_support::TempDesktop desktop{"failing-calendar"};
  platform::openCalendarStore(desktop.desktop());  // makes the store
  {
    const std::string path = desktop.root() + "/calendar/calendar.db";
    platform::SqliteDb db(path, "CREATE TABLE events (id TEXT, calendar TEXT, title TEXT);", 5000);
    db.exec(
        "INSERT INTO calendars (id, title, is_default) VALUES ('work', 'Work', 1);"
        "INSERT INTO events (id, calendar, title, start_us, end_us) "
        "VALUES ('e1', 'work', 'Standup', 1740992400000000, 1740993300000000);");
  }
  auto faults = std::make_shared<StoreFaults>();
  faults->savesFail = true;
  LiveCalendarService service(
      [&] { return std::make_unique<FaultyCalendarStore>(platform::openCalendarStore(desktop.desktop()), faults); },
      [] { return PermissionState::granted; });
  EXPECT_TRUE(storeFails(service.change(readEventChange(Json{{"event_id", "e1"}, {"title", "No"}}, "update"))));
  EXPECT_TRUE(storeFails(service.change(readEventChange(Json{{"event_id", "e1"}}, "delete"))));
  EXPECT_EQ(platform::openCalendarStore(desktop.desktop())->event("e1")->title, "Standup");
}

}  // namespace
}  // namespace vantle
