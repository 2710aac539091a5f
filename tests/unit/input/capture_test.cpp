// One-frame capture over a fake stream: which sample wins, the time-out, cancellation, and that
// the stream is stopped on every path once it was started.
#include "input/capture.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/helper_failure.h"
#include "run_task.h"

namespace vantle {
namespace {

using namespace std::chrono_literals;
using platform::CaptureSample;
using platform::StreamOutputType;

platform::ImagePtr picture(uint32_t width) {
  auto image = std::make_shared<platform::Image>();
  image->width = width;
  return image;
}

CaptureSample sample(Json status, platform::ImagePtr image, StreamOutputType type = StreamOutputType::screen,
                     bool valid = true) {
  CaptureSample s;
  s.type = type;
  s.valid = valid;
  s.attachments = status.is_null() ? Json() : Json::array({{{"status", status}}});
  s.image = std::move(image);
  return s;
}

// A stream that answers at once and delivers its samples either inside the start call (before
// the caller waits) or from a thread of its own after `lateBy`.
class FakeStream final : public platform::ScreenStream {
 public:
  std::vector<CaptureSample> samples;
  bool duringStart = true;
  std::chrono::milliseconds lateBy{0};
  std::error_code addError, startError, stopError;
  int starts = 0, stops = 0;

  ~FakeStream() override {
    if (late_.joinable()) late_.join();
  }

  std::error_code addOutput(Output output) override {
    output_ = std::move(output);
    return addError;
  }
  void startCapture(Completion done) override {
    ++starts;
    if (duringStart) {
      for (const auto& s : samples) output_(s);
    } else {
      late_ = std::thread([this] {
        std::this_thread::sleep_for(lateBy);
        for (const auto& s : samples) output_(s);
      });
    }
    done(startError);
  }
  void stopCapture(Completion done) override {
    ++stops;
    done(stopError);
  }

 private:
  Output output_;
  std::thread late_;
};

TEST(Capture, TheFirstCompleteScreenFrameWinsEvenBeforeTheWait) {
  auto wanted = picture(4);
  FakeStream stream;
  stream.samples = {sample(1, picture(1)),                                   // idle
                    sample(2, picture(2)),                                   // blank
                    sample(0, picture(9), StreamOutputType::audio),          // not the screen
                    sample(0, picture(9), StreamOutputType::screen, false),  // invalid
                    sample(Json(), picture(9)),                              // no frame information
                    sample("0", picture(9)),                                 // status not an integer
                    sample(0, nullptr),                                      // no image
                    sample(0, wanted),
                    sample(0, picture(5))};
  EXPECT_EQ(test_support::runTask(Capture::image(stream)), wanted);
  EXPECT_EQ(stream.stops, 1);
}

TEST(Capture, ATimeOutWinsOverALateFrameAndTheStreamIsStopped) {
  FakeStream stream;
  stream.samples = {sample(0, picture(1))};
  stream.duringStart = false;
  stream.lateBy = 300ms;
  auto failure = test_support::failureOf<HelperFailure>(Capture::image(stream, 50ms));
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->code(), "timeout");
  EXPECT_EQ(failure->message(), "The screen capture took too long.");
  EXPECT_EQ(stream.stops, 1);
}

TEST(Capture, CancellingTheCallerEndsTheWaitAtOnceAndStopsTheStream) {
  FakeStream stream;  // never delivers a frame
  asio::io_context context;
  asio::cancellation_signal cancel;
  std::exception_ptr ended;
  bool finished = false;
  asio::co_spawn(context, Capture::image(stream, 60s),
                 asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr e, platform::ImagePtr) {
                   ended = e;
                   finished = true;
                 }));
  asio::steady_timer soon(context, 20ms);
  soon.async_wait([&](std::error_code) { cancel.emit(asio::cancellation_type::terminal); });
  const auto begun = std::chrono::steady_clock::now();
  context.run();  // returns only once the 60-second time-out was cancelled too
  EXPECT_LT(std::chrono::steady_clock::now() - begun, 10s);
  ASSERT_TRUE(finished);
  try {
    std::rethrow_exception(ended);
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), asio::error::operation_aborted);
  }
  EXPECT_EQ(stream.stops, 1);
}

TEST(Capture, EachStepsFailureIsThrownAndAStartedStreamIsStoppedAgain) {
  const auto refused = std::make_error_code(std::errc::operation_not_permitted);
  struct Case {
    std::error_code FakeStream::*step;
    int starts, stops;
  };
  for (const Case& c : {Case{&FakeStream::addError, 0, 0}, Case{&FakeStream::startError, 1, 1},
                        Case{&FakeStream::stopError, 1, 2}}) {
    FakeStream stream;
    stream.samples = {sample(0, picture(1))};
    stream.*c.step = refused;
    auto failure = test_support::failureOf<std::system_error>(Capture::image(stream));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code(), refused);
    EXPECT_EQ(stream.starts, c.starts);
    EXPECT_EQ(stream.stops, c.stops);  // a failed stop after a good frame: the frame is dropped
  }
}

}  // namespace
}  // namespace vantle
