// A one-shot event between coroutines of one executor (the main thread): `wait` suspends until
// `set` has run. Waiting is not ended by the waiting task's cancellation. Not thread-safe: use
// it from the executor's own thread.
#pragma once

#include <asio/any_io_executor.hpp>
#include <chrono>
#include <functional>
#include <system_error>

#include "runtime/asio.h"

namespace vantle {

class MainEvent {
 public:
  explicit MainEvent(const asio::any_io_executor& executor)
      : timer_(executor, asio::steady_timer::time_point::max()) {}

  void set() {
    set_ = true;
    timer_.cancel();
  }

  Awaitable<void> wait() {
    while (!set_) {
      std::error_code ignored;
      co_await timer_.async_wait(asio::bind_cancellation_slot(
          asio::cancellation_slot(), asio::redirect_error(asio::use_awaitable, ignored)));
    }
  }

 private:
  asio::steady_timer timer_;
  bool set_ = false;
};

// Suspends the calling coroutine for a while; the clock that tests replace.
using Sleep = std::function<Awaitable<void>(std::chrono::nanoseconds)>;

// The steady clock's sleep, on the caller's executor. With `cancellable` false it always runs out;
// otherwise the task's cancellation ends it early (without an error).
Sleep steadySleep(bool cancellable = false);

}  // namespace vantle
