#include "platform/workspace.h"

#include <chrono>
#include <climits>
#include <set>

namespace vantle::platform {

namespace {

RunningApplication describe(const SimApp& app, const DesktopState& state) {
  RunningApplication r;
  r.pid = app.pid;
  r.name = app.name;
  r.bundleId = app.bundleId;
  r.bundlePath = app.bundlePath;
  r.executablePath = app.executable;
  r.policy = app.policy;
  r.active = state.front == app.pid;
  r.hidden = app.hidden;
  r.terminated = app.terminated;
  r.finishedLaunching = app.finishedLaunching;
  r.launchDate = app.launchDate;
  return r;
}

// Runs `work` on its own thread after `delayMs` on the desktop's clock, as the system's
// completion queues do.
void later(Desktop& desktop, int64_t delayMs, std::function<void()> work) {
  desktop.after(std::chrono::milliseconds(delayMs), std::move(work));
}

// One above every listed pid; when that would pass the largest pid, the lowest free one from
// the first launched pid on.
int32_t nextPid(const Json& running) {
  constexpr int32_t kFirstLaunched = kFirstSimulatedPid + 1000;
  std::set<int32_t> taken;
  for (const auto& app : running) {
    if (!app.is_object()) continue;
    if (auto pid = pidValue(app.value("pid", Json()))) taken.insert(*pid);
  }
  if (taken.empty() || *taken.rbegin() < kFirstLaunched) return kFirstLaunched;
  if (*taken.rbegin() < INT32_MAX) return *taken.rbegin() + 1;
  int32_t pid = kFirstLaunched;
  while (taken.count(pid)) ++pid;
  return pid;
}

Json* runningEntry(Json& doc, int32_t pid) {
  if (!doc.contains("running") || !doc["running"].is_array()) return nullptr;
  for (auto& app : doc["running"]) {
    if (app.is_object() && app.value("pid", Json()) == pid) return &app;
  }
  return nullptr;
}

// Starts the installed app: a new entry in "running", hidden and in front as configured.
int32_t launch(const SimInstalled& app, const OpenConfiguration& configuration, Desktop& desktop) {
  int32_t pid = 0;
  desktop.update("apps.json", [&](Json& doc) {
    if (!doc.contains("running") || !doc["running"].is_array()) doc["running"] = Json::array();
    pid = nextPid(doc["running"]);
    Json entry = app.running;
    entry["pid"] = pid;
    entry["bundleId"] = app.bundleId;
    entry["bundlePath"] = app.path;
    if (!entry.contains("name")) entry["name"] = app.name;
    entry["hidden"] = configuration.hides;
    entry["finishedLaunching"] = app.launchMs == 0;
    entry["launchDate"] = static_cast<double>(desktop.clock().nowMillis()) / 1000.0;
    if (!configuration.arguments.empty()) entry["arguments"] = configuration.arguments;
    doc["running"].push_back(entry);
    if (configuration.activates || app.forward) doc["front"] = pid;
  });
  if (app.launchMs > 0) {
    later(desktop, app.launchMs, [pid, &desktop] {
      desktop.update("apps.json", [pid](Json& doc) {
        if (Json* entry = runningEntry(doc, pid)) (*entry)["finishedLaunching"] = true;
      });
    });
  }
  return pid;
}

void open(const std::string& path, const std::optional<std::string>& url,
          const OpenConfiguration& configuration, std::function<void(OpenResult)> completion,
          Desktop& desktop);

}  // namespace

std::vector<RunningApplication> runningApplications(Desktop& desktop) {
  auto state = desktop.state();
  std::vector<RunningApplication> out;
  for (const auto& app : state->running) out.push_back(describe(app, *state));
  return out;
}

std::vector<RunningApplication> runningApplications(const std::string& bundleId, Desktop& desktop) {
  std::vector<RunningApplication> out;
  for (auto& app : runningApplications(desktop)) {
    if (app.bundleId == bundleId) out.push_back(std::move(app));
  }
  return out;
}

std::optional<RunningApplication> runningApplication(int32_t pid, Desktop& desktop) {
  auto state = desktop.state();
  const SimApp* app = state->app(pid);
  if (app == nullptr) return std::nullopt;
  return describe(*app, *state);
}

std::optional<RunningApplication> frontmostApplication(Desktop& desktop) {
  auto state = desktop.state();
  if (!state->front) return std::nullopt;
  const SimApp* app = state->app(*state->front);
  if (app == nullptr) return std::nullopt;
  return describe(*app, *state);
}

bool frontMayHaveChanged(const std::set<std::string>& files) {
  return files.count("apps.json") > 0;
}

std::optional<std::string> applicationPath(const std::string& bundleId, Desktop& desktop) {
  if (bundleId.empty()) return std::nullopt;
  auto state = desktop.state();
  if (const SimInstalled* app = state->installedApp(bundleId)) return app->path;
  for (const auto& app : state->running) {
    if (app.bundleId == bundleId && !app.bundlePath.empty()) return app.bundlePath;
  }
  return std::nullopt;
}

std::string bundleIdentifier(const std::string& path, Desktop& desktop) {
  auto state = desktop.state();
  for (const auto& app : state->installed) {
    if (app.path == path) return app.bundleId;
  }
  for (const auto& app : state->running) {
    if (app.bundlePath == path) return app.bundleId;
  }
  return "";
}

std::optional<std::string> bundleVersion(const std::string& path, Desktop& desktop) {
  auto state = desktop.state();
  for (const auto& app : state->installed) {
    if (app.path == path) return app.version;
  }
  return std::nullopt;
}

void openApplication(const std::string& path, const OpenConfiguration& configuration,
                     std::function<void(OpenResult)> completion, Desktop& desktop) {
  open(path, std::nullopt, configuration, std::move(completion), desktop);
}

void openURL(const std::string& url, const std::string& appPath, const OpenConfiguration& configuration,
             std::function<void(OpenResult)> completion, Desktop& desktop) {
  open(appPath, url, configuration, std::move(completion), desktop);
}

std::optional<std::string> applicationForURL(const std::string& url, Desktop& desktop) {
  auto colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  auto state = desktop.state();
  auto app = state->handlers.find(url.substr(0, colon));
  if (app == state->handlers.end()) return std::nullopt;
  return app->second;
}

namespace {

void open(const std::string& path, const std::optional<std::string>& url,
          const OpenConfiguration& configuration, std::function<void(OpenResult)> completion,
          Desktop& desktop) {
  auto state = desktop.state();
  const SimInstalled* app = nullptr;
  for (const auto& candidate : state->installed) {
    if (candidate.path == path) app = &candidate;
  }
  Json effect = {{"effect", "open"},
                 {"path", path},
                 {"activates", configuration.activates},
                 {"hides", configuration.hides},
                 {"arguments", configuration.arguments}};
  if (url) effect["url"] = *url;
  if (app == nullptr || app->open == "error") {
    effect["result"] = "error";
    desktop.appendEffect(effect);
    later(desktop, app ? app->openDelayMs : 0, [completion] { completion(OpenResult{std::nullopt, true}); });
    return;
  }
  if (app->open == "never") {
    effect["result"] = "never";
    desktop.appendEffect(effect);
    return;
  }
  std::optional<int32_t> pid;
  for (const auto& running : state->running) {
    if (running.bundleId == app->bundleId && !running.terminated) pid = running.pid;
  }
  if (pid) {
    if (configuration.activates) desktop.update("apps.json", [&](Json& doc) { doc["front"] = *pid; });
  } else {
    pid = launch(*app, configuration, desktop);
  }
  effect["result"] = "ok";
  effect["bundleId"] = app->bundleId;
  effect["pid"] = *pid;
  desktop.appendEffect(effect);
  later(desktop, app->openDelayMs, [completion, pid] { completion(OpenResult{pid, false}); });
}

}  // namespace

bool terminateApplication(int32_t pid, Desktop& desktop) {
  auto app = runningApplication(pid, desktop);
  if (!app) return false;
  desktop.update("apps.json", [pid](Json& doc) {
    if (doc.contains("running") && doc["running"].is_array()) {
      auto& running = doc["running"];
      for (auto it = running.begin(); it != running.end();) {
        it = it->is_object() && it->value("pid", Json()) == pid ? running.erase(it) : it + 1;
      }
    }
    if (doc.value("front", Json()) == pid) doc["front"] = nullptr;
  });
  desktop.appendEffect({{"effect", "quit"}, {"pid", pid}, {"bundleId", app->bundleId}});
  return true;
}

bool activateApplication(int32_t pid, Desktop& desktop) {
  auto app = runningApplication(pid, desktop);
  if (!app) return false;
  desktop.update("apps.json", [pid](Json& doc) {
    doc["front"] = pid;
    if (Json* entry = runningEntry(doc, pid)) (*entry)["hidden"] = false;
  });
  desktop.appendEffect({{"effect", "activate"}, {"pid", pid}, {"bundleId", app->bundleId}});
  return true;
}

std::vector<Screen> screens(Desktop& desktop) {
  std::vector<Screen> out;
  for (const auto& d : desktop.state()->displays)
    out.push_back(Screen{d.id, d.x, d.y, d.width, d.height, d.scale});
  return out;
}

std::vector<SimWindow> windowList(Desktop& desktop) {
  return desktop.state()->windows;
}

}  // namespace vantle::platform
