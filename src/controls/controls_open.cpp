// "apps.openBackground": an app, or a link in its default app, opened without coming forward.
#include "controls/controls.h"
#include "controls/live_controls_service.h"
#include "core/arguments.h"
#include "core/helper_failure.h"

namespace vantle::controls {

namespace {

// The scheme of a link, when the text parses as one: letters first, then letters, digits, "+",
// "-" and "."; and no white space or control characters anywhere.
std::optional<std::string> schemeOf(const std::string& text) {
  for (unsigned char c : text) {
    if (c <= 0x20 || c == 0x7F) return std::nullopt;
  }
  auto colon = text.find(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = text[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!letter && (i == 0 || !other)) return std::nullopt;
  }
  return text.substr(0, colon);
}

std::string fileNameWithoutExtension(const std::string& path) {
  std::string name =
      path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
  auto dot = name.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace

Awaitable<Json> LiveControlsService::open(Json args) {
  Dictionary arguments(args);
  const bool hasApp = arguments.find("app") != nullptr;
  if (hasApp == (arguments.find("url") != nullptr))
    throw HelperFailure("bad_input", "Open an app or a link.");
  std::string location;
  std::optional<int32_t> pid;
  if (hasApp) {
    const std::string app = arguments.string("app", std::nullopt, 1024);
    auto found = system_.appURL(app);
    if (!found) co_return Json{{"error", "missing_app"}, {"app", app}};
    location = *found;
    pid = co_await system_.openApp(location);
  } else {
    const std::string url = arguments.string("url", std::nullopt, 4096);
    auto scheme = schemeOf(url);
    if (!scheme) throw HelperFailure("bad_input", "That is not a link.");
    std::string lower = *scheme;
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (lower == "file") throw HelperFailure("bad_input", "Open a file with computer_apps open_file.");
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
