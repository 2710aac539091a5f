// Runs a coroutine to its end on an io_context standing in for the main thread.
#pragma once

#include <asio/executor_work_guard.hpp>
#include <exception>
#include <optional>
#include <utility>

#include "runtime/asio.h"

namespace vantle::test_support {

// Runs `task` on `context` until it has ended (other work queued there runs too, and the context
// is ready to run again afterwards). Returns the task's value or rethrows what it threw.
template <class T>
T runTask(asio::io_context& context, Awaitable<T> task) {
  std::optional<T> value;
  std::exception_ptr error;
  auto work = asio::make_work_guard(context);
  asio::co_spawn(context, std::move(task), [&](std::exception_ptr e, T result) {
    error = e;
    if (!e) value = std::move(result);
    work.reset();
  });
  context.run();
  context.restart();
  if (error) std::rethrow_exception(error);
  return std::move(*value);
}

// As above, on a fresh io_context of its own.
template <class T>
T runTask(Awaitable<T> task) {
  asio::io_context context;
  return runTask(context, std::move(task));
}

// The exception `task` ends with, as type E; none when it ends with a value or another error.
template <class E, class T>
std::optional<E> failureOf(Awaitable<T> task) {
  try {
    runTask(std::move(task));
  } catch (const E& failure) {
    return failure;
  } catch (...) {
  }
  return std::nullopt;
}

}  // namespace vantle::test_support
