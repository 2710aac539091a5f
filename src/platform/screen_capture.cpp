#include "platform/screen_capture.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>

#include "base/thread_start.h"
#include "platform/capture_script.h"
#include "platform/desktop.h"

namespace vantle::platform {
namespace {

// What a picture shows where no window is, and a window without a colour of its own.
constexpr uint8_t kBackground[3] = {0x1E, 0x1E, 0x1E};
constexpr uint8_t kDefaultWindow[3] = {0x80, 0x80, 0x80};

// A display side is held at this many points, so one picture stays within 768 MiB.
constexpr double kLargestSide = 16384;

// "#RRGGBB" as three bytes; the default for anything else.
void colourOf(const std::string& text, uint8_t out[3]) {
  std::copy(kDefaultWindow, kDefaultWindow + 3, out);
  if (text.size() != 7 || text[0] != '#') return;
  uint8_t parsed[3];
  for (int i = 0; i < 3; ++i) {
    unsigned value = 0;
    for (int j = 1; j <= 2; ++j) {
      const char c = text[static_cast<size_t>(i * 2 + j)];
      const int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
      if (digit < 0) return;
      value = value * 16 + static_cast<unsigned>(digit);
    }
    parsed[i] = static_cast<uint8_t>(value);
  }
  std::copy(parsed, parsed + 3, out);
}

// Fills the pixels of [x0, x1) x [y0, y1) (already clipped).
void fill(Image& image, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, const uint8_t colour[3]) {
  for (uint32_t y = y0; y < y1; ++y) {
    uint8_t* p = image.rgb.data() + (static_cast<size_t>(y) * image.width + x0) * 3;
    for (uint32_t x = x0; x < x1; ++x, p += 3) std::copy(colour, colour + 3, p);
  }
}

// A pixel edge of the frame for a point coordinate of the display, clipped to [0, limit].
uint32_t edge(double point, double origin, double scale, uint32_t limit) {
  const double pixel = std::round((point - origin) * scale);
  if (!(pixel > 0)) return 0;  // NaN too
  return pixel >= limit ? limit : static_cast<uint32_t>(pixel);
}

class SimulatedStream final : public ScreenStream {
 public:
  SimulatedStream(Desktop& desktop, ContentFilter filter, StreamConfiguration configuration)
      : desktop_(desktop),
        filter_(std::move(filter)),
        configuration_(configuration),
        script_(captureScript(desktop)) {}

  ~SimulatedStream() override {
    capture_.request_stop();
    if (stopper_.joinable()) stopper_.join();
    if (capture_.joinable()) capture_.join();
  }

  std::error_code addOutput(Output output) override {
    if (script_->addOutputFails) return std::make_error_code(std::errc::operation_not_permitted);
    output_ = std::move(output);
    return {};
  }

  // A capture queue the system refuses is a start that fails: `done` has the error, and no
  // sample follows.
  void startCapture(Completion done) override {
    try {
      capture_ = startThread<std::jthread>([this, done](std::stop_token stop) { run(stop, done); });
    } catch (const std::system_error& refused) {
      done(refused.code());
    }
  }

  // Without a thread to stop on, the stop fails; the capture still ends (it was asked to, and
  // the stream joins it when it goes).
  void stopCapture(Completion done) override {
    capture_.request_stop();
    try {
      stopper_ = startThread<std::jthread>([this, done] {
        if (capture_.joinable()) capture_.join();
        desktop_.clock().sleepFor(script_->stopDelay, {});
        done(script_->stopFails ? std::make_error_code(std::errc::io_error) : std::error_code());
      });
    } catch (const std::system_error& refused) {
      done(refused.code());
    }
  }

 private:
  // The capture queue: the start's answer, then the scripted samples, each after its delay.
  void run(const std::stop_token& stop, const Completion& done) {
    if (!desktop_.clock().sleepFor(script_->startDelay, stop))
      return done(std::make_error_code(std::errc::operation_canceled));
    if (script_->startFails) return done(std::make_error_code(std::errc::device_or_resource_busy));
    done({});
    for (const ScriptedFrame& frame : script_->frames) {
      if (!desktop_.clock().sleepFor(frame.delay, stop) || stop.stop_requested()) return;
      CaptureSample sample = frame.sample;
      if (frame.drawn) sample.image = drawDisplay(desktop_, filter_, configuration_);
      if (output_) output_(sample);
    }
  }

  Desktop& desktop_;
  const ContentFilter filter_;
  const StreamConfiguration configuration_;
  const std::shared_ptr<const CaptureScript> script_;
  Output output_;
  std::jthread capture_;
  std::jthread stopper_;
};

}  // namespace

std::optional<ShareableContent> shareableContent(Desktop& desktop) {
  const auto script = captureScript(desktop);
  desktop.sleep(script->contentDelay);
  if (script->contentFails) return std::nullopt;
  auto state = desktop.state();
  ShareableContent content;
  for (const auto& d : state->displays) {
    content.displays.push_back({d.id.value_or(0), d.x, d.y,
                                static_cast<uint32_t>(std::clamp(d.width, 0.0, kLargestSide)),
                                static_cast<uint32_t>(std::clamp(d.height, 0.0, kLargestSide))});
  }
  for (size_t i = 0; i < state->windows.size(); ++i) {
    const SimWindow& w = state->windows[i];
    if (w.layer && *w.layer < 0) continue;  // desktop windows
    ShareableWindow window{static_cast<uint32_t>(i + 1), std::nullopt, w.name};
    if (const SimApp* app = state->app(w.ownerPid); app != nullptr && !app->terminated)
      window.bundleId = app->bundleId;
    content.windows.push_back(std::move(window));
  }
  return content;
}

ImagePtr drawDisplay(Desktop& desktop, const ContentFilter& filter,
                     const StreamConfiguration& configuration) {
  auto image = std::make_shared<Image>();
  image->width = configuration.width;
  image->height = configuration.height;
  image->rgb.resize(static_cast<size_t>(image->width) * image->height * 3);
  fill(*image, 0, 0, image->width, image->height, kBackground);
  const ShareableDisplay& d = filter.display;
  const double sx = d.width > 0 ? static_cast<double>(image->width) / d.width : 1;
  const double sy = d.height > 0 ? static_cast<double>(image->height) / d.height : 1;
  auto state = desktop.state();
  // Back to front, so the front-most window is drawn last.
  for (size_t i = state->windows.size(); i-- > 0;) {
    const SimWindow& w = state->windows[i];
    const uint32_t id = static_cast<uint32_t>(i + 1);
    if (!w.bounds || (w.layer && *w.layer < 0) ||
        std::find(filter.excludingWindows.begin(), filter.excludingWindows.end(), id) !=
            filter.excludingWindows.end())
      continue;
    const AXRect& b = *w.bounds;
    uint8_t colour[3];
    colourOf(w.color, colour);
    fill(*image, edge(b.x, d.x, sx, image->width), edge(b.y, d.y, sy, image->height),
         edge(b.x + b.width, d.x, sx, image->width), edge(b.y + b.height, d.y, sy, image->height), colour);
  }
  return image;
}

std::unique_ptr<ScreenStream> makeScreenStream(Desktop& desktop, ContentFilter filter,
                                               StreamConfiguration configuration) {
  return std::make_unique<SimulatedStream>(desktop, std::move(filter), configuration);
}

}  // namespace vantle::platform
