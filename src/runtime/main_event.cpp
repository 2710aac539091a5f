/*
 * Builds a sleep from a steady timer on the awaiting coroutine's executor; unless it is
 * cancellable, an empty cancellation slot keeps the task's cancellation from reaching the wait.
 */
#include "runtime/main_event.h"

namespace vantle {

Sleep steadySleep(bool cancellable) {
  return [cancellable](std::chrono::nanoseconds duration) -> Awaitable<void> {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    std::error_code ignored;
    if (cancellable) {
      co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    } else {
      co_await timer.async_wait(asio::bind_cancellation_slot(
          asio::cancellation_slot(), asio::redirect_error(asio::use_awaitable, ignored)));
    }
  };
}

}  // namespace vantle
