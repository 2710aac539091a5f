/*
 * Takes one picture from a callback-driven screen stream inside a coroutine. The stream's output,
 * the timer and cancellation all end in FirstFrame::resolve(), which keeps the first outcome and
 * wakes the waiter. image() adds the output, starts the timer and the stream, waits for the
 * outcome and stops the stream, also after a failure.
 */
#include "input/capture.h"

#include <system_error>

#include "core/helper_failure.h"

namespace vantle {
namespace {

// Posts a completion handler of an awaiting coroutine back to its own executor; the handler
// may be called from any thread, once.
template <class Handler, class... Args>
void complete(const std::shared_ptr<Handler>& handler, Args... args) {
  auto executor = asio::get_associated_executor(*handler);
  asio::post(executor, [handler, args...]() mutable {
    // The slot is cleared before the coroutine resumes, so a later cancellation cannot run a
    // handler left from this finished wait.
    auto slot = asio::get_associated_cancellation_slot(*handler);
    if (slot.is_connected()) slot.clear();
    std::move (*handler)(std::move(args)...);
  });
}

// Awaits one of the stream's start or stop calls; throws the error it reports.
template <class Call>
Awaitable<void> streamCall(Call call) {
  co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::error_code)>(
      [call = std::move(call)](auto handler) mutable {
        // The completion handler can only be moved; sharing it lets the callback that holds it be
        // copied.
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        call([shared](std::error_code error) { complete(shared, error); });
      },
      asio::use_awaitable);
}

}  // namespace

void FirstFrame::resolve(Outcome outcome) {
  std::function<void(Outcome)> waiting;
  {
    std::lock_guard<std::mutex> held(lock_);
    // A late frame, time-out or cancellation ends here, so the waiter is resumed once.
    if (result_) return;
    result_ = outcome;
    waiting = std::move(continuation_);
    continuation_ = nullptr;
  }
  if (waiting) waiting(std::move(outcome));  // outside the lock
}

Awaitable<platform::ImagePtr> FirstFrame::wait() {
  Outcome outcome = co_await asio::async_initiate<decltype(asio::use_awaitable), void(Outcome)>(
      [this](auto handler) {
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        // Cancelling the waiting task ends the wait at once.
        auto slot = asio::get_associated_cancellation_slot(*shared);
        if (slot.is_connected()) {
          slot.assign([this](asio::cancellation_type) {
            resolve({nullptr, std::make_exception_ptr(std::system_error(asio::error::operation_aborted))});
          });
        }
        // Looking for a result and storing the continuation happen under one lock. Otherwise a
        // resolve() between the two would find no waiter, and the wait would never end.
        std::unique_lock<std::mutex> held(lock_);
        if (result_) {
          Outcome known = *result_;
          held.unlock();
          complete(shared, known);
          return;
        }
        continuation_ = [shared](Outcome o) { complete(shared, std::move(o)); };
      },
      asio::use_awaitable);
  if (outcome.error) std::rethrow_exception(outcome.error);
  co_return outcome.image;
}

void FirstFrame::stream(const platform::CaptureSample& sample) {
  if (sample.type != platform::StreamOutputType::screen || !sample.valid) return;
  const Json& info = sample.attachments;
  if (!info.is_array() || info.empty() || !info[0].is_object()) return;
  // Only a sample whose first attachment has the integer status kFrameComplete goes on; a missing
  // or differently typed status drops it.
  auto status = info[0].find("status");
  if (status == info[0].end() || !status->is_number_integer() ||
      status->get<int64_t>() != platform::kFrameComplete)
    return;
  if (!sample.image) return;
  resolve({sample.image, nullptr});
}

namespace Capture {

Awaitable<platform::ImagePtr> image(platform::ScreenStream& stream, std::chrono::milliseconds timeout) {
  auto frame = std::make_shared<FirstFrame>();
  // The output holds its own reference to `frame`, so a sample delivered late still finds a live
  // object.
  if (std::error_code error =
          stream.addOutput([frame](const platform::CaptureSample& s) { frame->stream(s); }))
    throw std::system_error(error);
  asio::steady_timer timer(co_await asio::this_coro::executor, timeout);
  // A cancelled timer arrives with an error and resolves nothing. A time-out during startCapture
  // is recorded, and wait() throws it once the start has completed.
  timer.async_wait([frame](std::error_code ec) {
    if (!ec)
      frame->resolve(
          {nullptr, std::make_exception_ptr(HelperFailure("timeout", "The screen capture took too long."))});
  });
  // A catch block cannot co_await, so the failure is kept here and the second stop runs after the
  // block.
  std::exception_ptr failure;
  platform::ImagePtr picture;
  try {
    co_await streamCall([&stream](auto done) { stream.startCapture(std::move(done)); });
    picture = co_await frame->wait();
    co_await streamCall([&stream](auto done) { stream.stopCapture(std::move(done)); });
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // A stream is never left running: stop it once more, even when this task was cancelled.
    co_await asio::this_coro::reset_cancellation_state();
    // An error from this stop is dropped so that the caller gets the first failure.
    try {
      co_await streamCall([&stream](auto done) { stream.stopCapture(std::move(done)); });
    } catch (...) {
    }
    timer.cancel();
    std::rethrow_exception(failure);
  }
  timer.cancel();
  co_return picture;
}

}  // namespace Capture
}  // namespace vantle
