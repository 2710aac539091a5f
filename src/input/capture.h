// One-frame screen capture: starts a screen stream, takes the first complete frame it delivers,
// and stops it again, within a time-out.
#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

#include "base/json.h"
#include "core/operation_backend.h"
#include "platform/screen_capture.h"
#include "runtime/asio.h"

namespace vantle {

// Catches the first complete frame of a stream and hands it to the one waiting caller. Whichever
// of that frame, the time-out and the caller's cancellation comes first decides the outcome,
// exactly once. Safe for concurrent use.
class FirstFrame {
 public:
  // An image, or the failure that ended the wait.
  struct Outcome {
    platform::ImagePtr image;
    std::exception_ptr error;
  };

  // Records the outcome; the first call wins, later ones do nothing. Any thread.
  void resolve(Outcome outcome);
  // The recorded outcome's image (or its failure thrown), at once when known, else once
  // `resolve` is first called. Cancelling the awaiting task resolves with the cancellation
  // error. One caller, on its own executor.
  Awaitable<platform::ImagePtr> wait();
  // The stream's output: resolves with the first complete screen frame that carries an image;
  // every other sample is dropped before any image work. Any thread.
  void stream(const platform::CaptureSample& sample);

 private:
  std::mutex lock_;
  std::function<void(Outcome)> continuation_;  // the waiting caller, if waiting already
  std::optional<Outcome> result_;
};

namespace Capture {

// How long a capture waits for its first complete frame, from before the stream starts.
inline constexpr std::chrono::milliseconds kTimeout{5000};

// One still picture from `stream` (made for a filter and a configuration): adds a FirstFrame as
// its output, starts it, waits for the frame (at most `timeout`, failing "timeout", "The screen
// capture took too long."), and stops it. Any failure of starting, waiting or stopping is
// thrown after the stream was told to stop again and the time-out cancelled; a failure to add
// the output is thrown at once. On the main thread; it only suspends there.
Awaitable<platform::ImagePtr> image(platform::ScreenStream& stream,
                                    std::chrono::milliseconds timeout = kTimeout);

}  // namespace Capture
}  // namespace vantle
