// Where the personal-data services touch their stores: never on the main thread. A lane runs
// store work one job at a time on the worker pool (the store's connection needs no lock), and a
// pool read runs one long read beside it, with a stop switch the request's cancellation flips.
#pragma once

#include <asio/strand.hpp>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "runtime/asio.h"
#include "runtime/main_loop.h"

namespace vantle {

class StoreLane {
 public:
  StoreLane() : strand_(asio::make_strand(runtime::workers().get_executor())) {}

  // Runs `work` after every job queued before it and resumes the caller on its own executor
  // with the result or the exception. Cancellation does not interrupt the job.
  template <class F>
  auto run(F work) -> Awaitable<std::invoke_result_t<F&>>;

  // Queues `work` after every job queued before it, without waiting for it.
  template <class F>
  void post(F work) {
    asio::post(strand_, std::move(work));
  }

 private:
  asio::strand<runtime::BlockingPool::executor_type> strand_;
};

// Runs `read` on the worker pool (after the jobs queued on `lane` before it, when one is given)
// and waits for its end on the caller's executor. When the caller's task is cancelled meanwhile,
// `onCancel` runs once (it flips the read's stop switch) and the wait goes on: the read ends at
// its next step and its outcome is the answer.
template <class T>
Awaitable<T> readOnPool(std::function<T()> read, std::function<void()> onCancel, StoreLane* lane = nullptr) {
  struct Pending {
    explicit Pending(const asio::any_io_executor& main) : wake(main, asio::steady_timer::time_point::max()) {}
    asio::steady_timer wake;
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
  };
  co_await asio::this_coro::throw_if_cancelled(false);
  auto main = co_await asio::this_coro::executor;
  // Some thread runs the read: a strand whose first start failed would stay stuck, so the
  // refusal comes here, before anything is queued, and fails this caller alone.
  const auto hold = runtime::workers().hold();
  auto pending = std::make_shared<Pending>(main);
  auto job = [pending, main, read = std::move(read)] {
    std::optional<T> value;
    std::exception_ptr error;
    try {
      value.emplace(read());
    } catch (...) {
      error = std::current_exception();
    }
    asio::post(main, [pending, value = std::move(value), error]() mutable {
      pending->value = std::move(value);
      pending->error = error;
      pending->done = true;
      pending->wake.cancel();
    });
  };
  if (lane != nullptr) {
    lane->post(std::move(job));
  } else {
    asio::post(runtime::workers().get_executor(), std::move(job));
  }
  bool cancelled = false;
  while (!pending->done) {
    std::error_code ignored;
    if (cancelled) {
      co_await pending->wake.async_wait(asio::bind_cancellation_slot(
          asio::cancellation_slot(), asio::redirect_error(asio::use_awaitable, ignored)));
    } else {
      co_await pending->wake.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
      if (!pending->done) {
        cancelled = true;
        onCancel();
      }
    }
  }
  if (pending->error) std::rethrow_exception(pending->error);
  co_return std::move(*pending->value);
}

template <class F>
auto StoreLane::run(F work) -> Awaitable<std::invoke_result_t<F&>> {
  using R = std::invoke_result_t<F&>;
  return readOnPool<R>(std::function<R()>(std::move(work)), [] {}, this);
}

}  // namespace vantle
