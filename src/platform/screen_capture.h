// Screen pictures of the simulated desktop: the shareable content (displays and on-screen
// windows) and a screen stream that delivers frames of one display as "capture.json" scripts
// them (docs/platform.md). Each frame draws the display's windows of "apps.json" as filled
// rectangles in their colours, back to front, leaving out the windows its filter excludes, so a
// test can read a picture's pixels and see what was left out.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "base/json.h"

namespace vantle::platform {

class Desktop;

// A picture: 8-bit RGB, rows top to bottom, no padding.
struct Image {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgb;
};
using ImagePtr = std::shared_ptr<const Image>;

struct ShareableWindow {
  uint32_t windowId = 0;                // its place in the window list, from 1
  std::optional<std::string> bundleId;  // the owning app's; none without an owning app
  std::string title;
};

struct ShareableDisplay {
  uint32_t displayId = 0;
  double x = 0, y = 0;             // origin in global display space
  uint32_t width = 0, height = 0;  // in points
};

struct ShareableContent {
  std::vector<ShareableDisplay> displays;
  std::vector<ShareableWindow> windows;  // front to back
};

// The displays and the on-screen windows, leaving out desktop windows (a layer below 0). Blocks
// for "contentDelayMs"; none when "contentFails". Call it off the main thread. Safe for
// concurrent use.
std::optional<ShareableContent> shareableContent(Desktop& desktop);

// What one stream captures: one display, without some windows.
struct ContentFilter {
  ShareableDisplay display;
  std::vector<uint32_t> excludingWindows;  // window ids
};

struct StreamConfiguration {
  uint32_t width = 0, height = 0;  // of the frames, in pixels
  bool showsCursor = false;        // this desktop draws no cursor either way
};

enum class StreamOutputType { screen, audio };

// One sample a stream delivers, shaped as the system hands it over: its status lies in the
// first of its frame-information maps, and it may lack an image.
struct CaptureSample {
  StreamOutputType type = StreamOutputType::screen;
  bool valid = true;
  Json attachments;  // an array of frame-information maps ({"status": 0} is a complete frame); null: none
  ImagePtr image;    // none: the sample carries no image buffer
};

// Frame statuses of the frame-information maps.
inline constexpr int64_t kFrameComplete = 0;

// A screen stream. Samples and completions arrive on the stream's own threads (its capture
// queue). REQUIRES external synchronization: one caller at a time.
class ScreenStream {
 public:
  using Output = std::function<void(const CaptureSample& sample)>;
  using Completion = std::function<void(std::error_code error)>;

  // Stops delivery and joins the stream's threads: once it returns no callback runs.
  virtual ~ScreenStream() = default;

  // Adds the output every sample goes to. An error when it cannot be added.
  virtual std::error_code addOutput(Output output) = 0;
  // Starts capturing; `done` is called once, with the error when it does not start.
  virtual void startCapture(Completion done) = 0;
  // Stops capturing (no sample is delivered after); `done` is called once, with the error
  // when stopping fails.
  virtual void stopCapture(Completion done) = 0;
};

// A stream of `filter` with `configuration` over the desktop's current "capture.json". The
// desktop must outlive the stream.
std::unique_ptr<ScreenStream> makeScreenStream(Desktop& desktop, ContentFilter filter,
                                               StreamConfiguration configuration);

// Draws `filter`'s display as a frame of the desktop shows it now. Exposed for tests and the
// benchmark. Safe for concurrent use.
ImagePtr drawDisplay(Desktop& desktop, const ContentFilter& filter, const StreamConfiguration& configuration);

}  // namespace vantle::platform
