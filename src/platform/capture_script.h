// The capture facet of the simulated desktop ("capture.json"): how screen capture behaves, as a
// test scripts it (docs/platform.md): whether asking for the content, adding an output, starting
// and stopping fail, how long each takes, and the samples a stream delivers. Safe for concurrent use.
#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include "platform/desktop.h"
#include "platform/desktop_facet.h"
#include "platform/published.h"
#include "platform/screen_capture.h"

namespace vantle::platform {

// One scripted sample: delivered `delay` after the previous one (or the start).
struct ScriptedFrame {
  std::chrono::milliseconds delay{0};
  CaptureSample sample;  // without its image, which is drawn when it is delivered
  bool drawn = true;     // whether it carries an image
};

struct CaptureScript {
  bool contentFails = false, addOutputFails = false, startFails = false, stopFails = false;
  std::chrono::milliseconds contentDelay{0}, startDelay{0}, stopDelay{0};
  std::vector<ScriptedFrame> frames;  // one complete frame when the file names none
};

class CaptureScriptFacet final : public DesktopFacet {
 public:
  std::set<std::string> files() const override { return {"capture.json"}; }
  void onChange(const DesktopState& state) override;
  std::shared_ptr<const CaptureScript> current() const { return script_.current(); }

 private:
  Published<std::shared_ptr<const CaptureScript>> script_;
};

// The script as "capture.json" now holds it (a change made before the call is seen).
std::shared_ptr<const CaptureScript> captureScript(Desktop& desktop);

}  // namespace vantle::platform
