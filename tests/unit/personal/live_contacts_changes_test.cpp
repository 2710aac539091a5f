/*
 * Drives the contact change streams with a fake notification centre and a clock moved by hand, so
 * the two-second settling time costs no real waiting. notify() reaches the registered observers,
 * the service then sleeps on ManualTime, and advance() wakes it to send an event. The test's
 * thread polls the io_context itself; observers come and go apart from that, so open() and some
 * checks wait in settle() for the observer count to change.
 */
#include "personal/live_contacts_changes.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/helper_failure.h"

namespace vantle {
namespace {

using std::chrono::seconds;

// Notices delivered by hand, on the test's thread. Observers are added from the worker pool.
class FakeCenter final : public platform::ChangeCenter {
 public:
  uint64_t addObserver(Observer observer) override {
    std::lock_guard lock(mutex);
    observers[next] = std::move(observer);
    return next++;
  }
  void removeObserver(uint64_t token) override {
    std::lock_guard lock(mutex);
    observers.erase(token);
  }
  void notify() {
    std::lock_guard lock(mutex);
    // Observers run under the lock, so a callback must not add or remove an observer directly: the
    // mutex is not recursive.
    for (auto& [token, observer] : observers) observer();
  }
  size_t count() {
    std::lock_guard lock(mutex);
    return observers.size();
  }
  std::mutex mutex;
  std::map<uint64_t, Observer> observers;
  uint64_t next = 1;
};

// A clock that moves only when the test says: each sleep wakes once `advance` passes its end,
// or when its task is cancelled.
struct ManualTime {
  explicit ManualTime(asio::io_context& context) : context(context) {}
  asio::io_context& context;
  std::chrono::nanoseconds now{0};
  std::vector<std::pair<std::chrono::nanoseconds, std::shared_ptr<asio::steady_timer>>> sleepers;

  Sleep sleep() {
    return [this](std::chrono::nanoseconds d) -> Awaitable<void> {
      // The timer has no end of its own: cancel() is what wakes it, and redirect_error turns the
      // resulting error into a plain return.
      auto timer = std::make_shared<asio::steady_timer>(context, asio::steady_timer::time_point::max());
      sleepers.emplace_back(now + d, timer);
      std::error_code ignored;
      co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    };
  }
  void advance(std::chrono::nanoseconds d) {
    now += d;
    for (auto& [end, timer] : sleepers) {
      // cancel() queues the wake-ups and poll() runs them after the loop, so a woken task can add
      // a new sleeper without disturbing this iteration. Woken sleepers stay in the list, and
      // cancelling them again does nothing.
      if (end <= now) timer->cancel();
    }
    context.poll();
  }
};

class ContactsChangesTest : public ::testing::Test {
 protected:
  // The service asks for the permission through a lambda, so a test can change it between two
  // open() calls.
  ContactsChangesTest()
      : center(std::make_shared<FakeCenter>()),
        service([this] { return permission; }, center, seconds(2), time.sleep()) {}

  // Opens stream `id` and waits until it observes or is refused; its events and answer are collected.
  void open(const std::string& id) {
    const size_t before = center->count();
    asio::co_spawn(context,
                   service.start(id,
                                 [this, id](Json event) { events.push_back(id + ":" + event.dump()); }),
                   [this, id](std::exception_ptr error, Json answer) {
                     if (error) {
                       try {
                         std::rethrow_exception(error);
                       } catch (const HelperFailure& failure) {
                         answers[id] = failure.code() + ": " + failure.message();
                       }
                     } else {
                       answers[id] = answer.dump();
                     }
                   });
    // An answer left from an earlier stream of the same id would end this wait at once, so a test
    // erases it before opening that id again.
    settle([&] { return center->count() > before || answers.count(id) != 0; });
  }
  template <class Done>
  void settle(Done done) {
    // Gives up after 5000 rounds of at least a millisecond without failing; the checks that follow
    // report what did not happen.
    for (int i = 0; i < 5000 && !done(); ++i) {
      context.poll();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    context.poll();
  }
  void notify() {
    center->notify();
    context.poll();
  }

  asio::io_context context;
  ManualTime time{context};
  PermissionState permission = PermissionState::granted;
  std::shared_ptr<FakeCenter> center;
  LiveContactsChanges service;
  std::vector<std::string> events;
  std::map<std::string, std::string> answers;
};

// The changes come at 0, 1 and 2 seconds and each restarts the wait, so the event is due at 4
// seconds: none at 3.999, one at 4.000. Two later changes three seconds apart give one event each.
TEST_F(ContactsChangesTest, ABurstSettlesIntoOneEventTwoSecondsAfterItsLastChange) {
  open("a");
  notify();
  time.advance(seconds(1));
  notify();
  time.advance(seconds(1));
  notify();
  time.advance(std::chrono::milliseconds(1999));
  EXPECT_TRUE(events.empty());
  time.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(events, std::vector<std::string>{R"(a:{"kind":"changed"})"});
  notify();
  time.advance(seconds(3));
  notify();
  time.advance(seconds(3));
  EXPECT_EQ(events.size(), 3u);
}

TEST_F(ContactsChangesTest, StopDropsThePendingEventAndAnswersTheCount) {
  open("a");
  open("b");
  notify();
  time.advance(seconds(2));
  EXPECT_EQ(events, (std::vector<std::string>{R"(a:{"kind":"changed"})", R"(b:{"kind":"changed"})"}));
  notify();
  // a ends with a change still pending, so its count stays at 1 while b goes on to its second
  // event. Ending an unknown id does nothing.
  service.end("a", "stopped");
  service.end("nobody", "stopped");
  context.poll();
  time.advance(seconds(5));
  EXPECT_EQ(answers["a"], R"({"ended":"stopped","events":1})");
  EXPECT_EQ(events.size(), 3u);  // only b's second event
  settle([&] { return center->count() == 1; });
  EXPECT_EQ(center->count(), 1u);
}

TEST_F(ContactsChangesTest, RefusesAnOpenIdASeventeenthStreamAndNoPermission) {
  const std::string busy = "busy: That contacts change stream is already open.";
  for (int i = 0; i < 16; ++i) open("s" + std::to_string(i));
  // s3 is refused for its id and s16 for the limit of 16 streams, both with the same answer.
  open("s3");
  open("s16");
  EXPECT_EQ(answers["s3"], busy);
  EXPECT_EQ(answers["s16"], busy);
  EXPECT_EQ(service.openStreams(), 16u);
  service.end("s0", "stopped");
  settle([&] { return center->count() == 15; });
  answers.erase("s16");
  open("s16");
  EXPECT_EQ(answers.count("s16"), 0u);  // open now
  EXPECT_EQ(service.openStreams(), 16u);
  // All 16 places are taken at this point, so getting the permission failure and not "busy" shows
  // that permission is checked first.
  permission = PermissionState::denied;
  open("x");
  EXPECT_EQ(answers["x"], "os_permission: This operation needs permission in System Settings.");
}

TEST_F(ContactsChangesTest, CancellingTheRequestEndsTheStream) {
  asio::cancellation_signal cancel;
  std::optional<Json> answer;
  asio::co_spawn(
      context, service.start("c", [](Json) {}),
      asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr, Json a) { answer = a; }));
  settle([&] { return center->count() == 1; });
  notify();
  time.advance(seconds(2));
  // Cancelling the request is a normal end: the stream answers "stopped" with its event count and
  // frees its place.
  cancel.emit(asio::cancellation_type::terminal);
  context.poll();
  EXPECT_EQ(answer, (Json{{"ended", "stopped"}, {"events", 1}}));
  EXPECT_EQ(service.openStreams(), 0u);
}

}  // namespace
}  // namespace vantle
