// The main thread's executor and the shared worker pool.
//
// All service state lives on the main thread (one io_context run by main()) and needs no locks.
// Work that blocks runs on the worker pool through `offload`, and the awaiting coroutine resumes
// on the main thread.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

#include "runtime/asio.h"
#include "runtime/blocking_pool.h"

namespace vantle::runtime {

// The one main io_context. Created on first use; safe for concurrent use (post to it from any thread).
asio::io_context& mainContext();

// Runs `context` on this thread until it stops. After a turn in which handlers ran, it looks for
// more work without sleeping for up to `lookFor` before it sleeps in the reactor, so work that
// arrives within that time (an answer to what the turn sent) does not wait for the thread to be
// woken on an idle CPU. An idle loop sleeps.
void runMainLoop(asio::io_context& context, std::chrono::microseconds lookFor);

// The shared pool for blocking work (tree walks, waits on other apps, keychain calls, snapshots).
// Created on first use; it grows with the work waiting, up to the requests in flight and the
// helper's own background work, so a call that hangs never holds up another.
BlockingPool& workers();

// Calls the work once and destroys it before the result is handed on, also when it throws.
template <class F>
auto runOnce(std::optional<F>& work) -> std::invoke_result_t<F&> {
  struct Release {
    std::optional<F>& work;
    ~Release() { work.reset(); }
  } release{work};
  return (*work)();
}

// Runs `work` on the worker pool and resumes the calling coroutine on its own executor with the
// result (or the exception `work` threw). The work itself is not interrupted by cancellation.
// When the pool has no thread and the system refuses one, it throws std::system_error before the
// work starts, and the caller fails alone.
//
// g++ 12 destroys a lambda temporary that appears inside a co_await expression twice when the
// lambda captures anything with a destructor. Name the closure first and pass it by name:
//   auto walk = [tree = std::move(tree)] { ... };
//   auto nodes = co_await runtime::offload(std::move(walk));
//
// The work and what it captured are destroyed on the pool before the caller resumes, so nothing
// the caller gave away outlives the await.
template <class F>
auto offload(F work) -> Awaitable<std::invoke_result_t<F&>> {
  using R = std::invoke_result_t<F&>;
  auto task = [w = std::optional<F>(std::move(work))]() mutable -> Awaitable<R> { co_return runOnce(w); };
  // Asio starts the task from inside a suspension that may not throw: the pool's hold makes sure a
  // thread takes it, so starting it cannot fail there.
  const auto hold = workers().hold();
  co_return co_await asio::co_spawn(workers().get_executor(), std::move(task), asio::use_awaitable);
}

}  // namespace vantle::runtime
