#include "chrome/act_task.h"

#include <asio/cancellation_state.hpp>

namespace vantle {
namespace {

// The run's own task: only a partial cancellation reaches it, which ends a timer's wait but is
// filtered out of the tasks that carry work to the worker pool, so offloaded work always runs and
// hands its result back. Its awaits never throw on cancellation.
Awaitable<Json> apart(Awaitable<Json> run) {
  co_await asio::this_coro::throw_if_cancelled(false);
  co_await asio::this_coro::reset_cancellation_state(asio::enable_partial_cancellation());
  co_return co_await std::move(run);
}

}  // namespace

Awaitable<Json> runToEnd(std::shared_ptr<ActGate> gate, Awaitable<Json> run) {
  asio::cancellation_signal wake;
  // While the caller awaits the run, its cancellation slot holds this handler and nothing else; the
  // handler goes on every way out, before `wake` does.
  struct Forward {
    asio::cancellation_slot slot;
    ~Forward() {
      if (slot.is_connected()) slot.clear();
    }
  } forward{(co_await asio::this_coro::cancellation_state).slot()};
  if (forward.slot.is_connected()) {
    forward.slot.assign([gate, &wake](asio::cancellation_type) {
      gate->stop();
      wake.emit(asio::cancellation_type::partial);
    });
  }
  const auto executor = co_await asio::this_coro::executor;
  auto task = apart(std::move(run));
  co_return co_await asio::co_spawn(executor, std::move(task),
                                    asio::bind_cancellation_slot(wake.slot(), asio::use_awaitable));
}

Awaitable<void> pauseUnlessCancelled(const Sleep& sleep, std::chrono::nanoseconds duration) {
  const auto state = co_await asio::this_coro::cancellation_state;
  if (state.cancelled() != asio::cancellation_type::none) co_return;
  co_await sleep(duration);
}

Awaitable<bool> taskCancelled() {
  const auto state = co_await asio::this_coro::cancellation_state;
  co_return state.cancelled() != asio::cancellation_type::none;
}

}  // namespace vantle
