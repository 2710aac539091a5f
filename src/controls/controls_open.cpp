// "apps.openBackground": an app, or a link in its default app, opened without coming forward.
#include "controls/controls.h"
#include "controls/live_controls_service.h"

namespace vantle::controls {

namespace {

std::string fileNameWithoutExtension(const std::string& path) {
  std::string name =
      path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
  auto dot = name.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace

Awaitable<Json> LiveControlsService::open(OpenArgs args) {
  std::string location;
  std::optional<int32_t> pid;
  if (args.app) {
    const std::string app = *args.app;
    auto found = system_.appURL(app);
    if (!found) co_return Json{{"error", "missing_app"}, {"app", app}};
    location = *found;
    pid = co_await system_.openApp(location);
  } else {
    const std::string url = *args.url;
    auto handler = system_.handler(url);
    if (!handler) co_return Json{{"error", "missing_app"}, {"url", url}};
    if (Controls::isVantleBundleId(system_.bundleId(*handler)))
      co_return Json{{"error", "vantle"}, {"app", "Vantle"}};
    location = *handler;
    pid = co_await system_.openURL(url, location);
  }
  std::optional<ControlProcess> process;
  if (pid) process = system_.process(*pid);
  if (!process)
    process = ControlProcess{pid.value_or(0), fileNameWithoutExtension(location), system_.bundleId(location),
                             "", true};
  const auto front = system_.frontPid();
  co_return Json{{"done", true}, {"app", process->object()}, {"forward", pid && front && *pid == *front}};
}

}  // namespace vantle::controls
