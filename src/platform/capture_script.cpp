#include "platform/capture_script.h"

#include <algorithm>

namespace vantle::platform {
namespace {

// A script of more frames is cut here.
constexpr std::size_t kMostFrames = 10000;

std::chrono::milliseconds delayOf(const Json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_number() || !(it->get<double>() > 0)) return std::chrono::milliseconds(0);
  const double longest =
      static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(kLongestWait).count());
  return std::chrono::milliseconds(static_cast<int64_t>(std::min(it->get<double>(), longest)));
}

bool flagOf(const Json& o, const char* key, bool fallback) {
  auto it = o.find(key);
  return it != o.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

ScriptedFrame frameOf(const Json& o) {
  ScriptedFrame frame;
  frame.delay = delayOf(o, "delayMs");
  frame.sample.type =
      o.value("type", Json("screen")) == "audio" ? StreamOutputType::audio : StreamOutputType::screen;
  frame.sample.valid = flagOf(o, "valid", true);
  if (flagOf(o, "attachments", true)) {
    Json info = Json::object();
    if (auto status = o.find("status"); status != o.end()) info["status"] = *status;
    frame.sample.attachments = Json::array({info});
  }
  frame.drawn = flagOf(o, "image", true);
  return frame;
}

CaptureScript scriptOf(const Json& doc) {
  CaptureScript script;
  script.contentFails = flagOf(doc, "contentFails", false);
  script.addOutputFails = flagOf(doc, "addOutputFails", false);
  script.startFails = flagOf(doc, "startFails", false);
  script.stopFails = flagOf(doc, "stopFails", false);
  script.contentDelay = delayOf(doc, "contentDelayMs");
  script.startDelay = delayOf(doc, "startDelayMs");
  script.stopDelay = delayOf(doc, "stopDelayMs");
  auto frames = doc.find("frames");
  if (frames == doc.end() || !frames->is_array()) {
    script.frames.push_back(frameOf(Json{{"status", kFrameComplete}}));
  } else {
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
