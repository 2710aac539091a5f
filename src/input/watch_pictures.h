// Demonstration pictures: one PNG file of every display per call, leaving out browser windows
// and the assistant's own sign windows, with a "picture" event per file; "skipped" events while
// secure input is on. Nothing that goes wrong here reaches the app or ends the recording.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>

#include "base/json.h"
#include "core/operation_backend.h"
#include "platform/screen_capture.h"
#include "runtime/asio.h"

namespace vantle {

// Titles of the assistant's own on-screen signs, whose windows no picture shows.
const std::set<std::string>& watchSignTitles();

// What one set of pictures asks of the Mac. Main thread.
class PictureSystem {
 public:
  virtual ~PictureSystem() = default;
  virtual bool secureInput() = 0;
  // The front app's bundle identifier; "" when there is none or it has none.
  virtual std::string frontBundleId() = 0;
  // The displays and on-screen windows; none when the system cannot say.
  virtual Awaitable<std::optional<platform::ShareableContent>> shareableContent() = 0;
  // One image of what `filter` selects; throws when the capture fails or times out.
  virtual Awaitable<platform::ImagePtr> capture(platform::ContentFilter filter,
                                                platform::StreamConfiguration configuration) = 0;
  // A fresh UUID in upper-case text form.
  virtual std::string newUuid() = 0;
};

// How writing one picture went.
struct PictureFile {
  enum Outcome { written, notEncoded, failed } outcome = failed;
  std::string path;  // when written
};

// Encodes `image` as PNG and writes it to "<folder>/picture-<uuid>.png", created exclusively
// with mode 0600; a file that cannot be written whole is removed again. Blocks on the file:
// call it off the main thread.
PictureFile writePicture(const platform::Image& image, const std::string& folder, const std::string& uuid);

// One set of pictures of the recording that `current` says is still running (checked after
// every suspension; a recording that ended or was cancelled is no longer current), each event
// handed to `record`.
// Never throws. Main thread; encoding and writing run on the worker pool.
Awaitable<void> takePictures(PictureSystem& system, std::string folder, std::function<bool()> current,
                             std::function<void(Json)> record);

}  // namespace vantle
