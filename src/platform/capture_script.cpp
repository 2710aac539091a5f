/*
 * Turns the capture.json document into an immutable CaptureScript and hands it out. On a change,
 * onChange builds a whole new script and publishes it, so a script someone already holds stays as
 * it was. captureScript has to call desktop.state() before it asks the facet, or it could return a
 * script older than the file.
 */
#include "platform/capture_script.h"

#include "platform/lenient_json.h"

namespace vantle::platform {
namespace {

using lenient::flag;

// A script of more frames is cut here.
constexpr std::size_t kMostFrames = 10000;

// A step's delay: held at the desktop's longest wait.
std::chrono::milliseconds delayOf(const Json& o, const char* key) {
  // The limit is 8784 hours, passed on as 31,622,400,000 ms.
  return std::chrono::milliseconds(
      lenient::delayMs(o, key, std::chrono::duration_cast<std::chrono::milliseconds>(kLongestWait).count()));
}

ScriptedFrame frameOf(const Json& o) {
  ScriptedFrame frame;
  frame.delay = delayOf(o, "delayMs");
  frame.sample.type =
      lenient::text(o, "type") == "audio" ? StreamOutputType::audio : StreamOutputType::screen;
  frame.sample.valid = flag(o, "valid", true);
  // Without attachments the sample keeps its default value. Otherwise it gets an array of one
  // object, which stays empty when no status is given; a status is copied whatever its JSON type.
  if (flag(o, "attachments", true)) {
    Json info = Json::object();
    if (auto status = o.find("status"); status != o.end()) info["status"] = *status;
    frame.sample.attachments = Json::array({info});
  }
  frame.drawn = flag(o, "image", true);
  return frame;
}

CaptureScript scriptOf(const Json& doc) {
  CaptureScript script;
  script.contentFails = flag(doc, "contentFails", false);
  script.addOutputFails = flag(doc, "addOutputFails", false);
  script.startFails = flag(doc, "startFails", false);
  script.stopFails = flag(doc, "stopFails", false);
  script.contentDelay = delayOf(doc, "contentDelayMs");
  script.startDelay = delayOf(doc, "startDelayMs");
  script.stopDelay = delayOf(doc, "stopDelayMs");
  auto frames = doc.find("frames");
  // Only a missing or non-array list gets the default frame: an empty array gives a script with no
  // frames.
  if (frames == doc.end() || !frames->is_array()) {
    script.frames.push_back(frameOf(Json{{"status", kFrameComplete}}));
  } else {
    // Entries that are not objects are skipped and do not count towards the limit.
    for (const auto& o : *frames)
      if (o.is_object() && script.frames.size() < kMostFrames) script.frames.push_back(frameOf(o));
  }
  return script;
}

}  // namespace

void CaptureScriptFacet::onChange(const DesktopState& state) {
  script_.publish(std::make_shared<const CaptureScript>(scriptOf(state.file("capture.json"))));
}

std::shared_ptr<const CaptureScript> captureScript(Desktop& desktop) {
  desktop.state();  // brings the facet up to date with the files
  return desktop.facet<CaptureScriptFacet>().current();
}

}  // namespace vantle::platform
