#include "controls/controls_mac.h"

#include <unistd.h>

#include <mutex>

#include "controls/live_control_node.h"
#include "core/helper_failure.h"
#include "core/text.h"
#include "platform/app_folders.h"
#include "platform/ax.h"
#include "platform/home.h"
#include "platform/privacy.h"
#include "platform/processes.h"
#include "platform/window_info.h"
#include "runtime/main_event.h"

namespace vantle {

namespace {

// Window levels of the Dock, the main menu, status items and desktop icons.
constexpr double kExcludedLevels[] = {20, 24, 25, -2147483603};

constexpr int kLaunchChecks = 50;
constexpr auto kLaunchCheckPause = std::chrono::milliseconds(100);
constexpr auto kSettlePause = std::chrono::milliseconds(300);

std::string lastComponent(const std::string& path) {
  return path.substr(path.find_last_of('/') + 1);
}

// A number of a window map; none when absent or not a number.
std::optional<double> numberAt(const Json& map, const char* key) {
  auto it = map.find(key);
  if (it == map.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

// The owner pid when the window has a layer of at least 0 and is not fully transparent.
std::optional<int32_t> visibleOwner(const Json& window) {
  auto pid = numberAt(window, "kCGWindowOwnerPID");
  auto layer = numberAt(window, "kCGWindowLayer");
  if (!pid || !layer || *layer < 0) return std::nullopt;
  if (auto alpha = numberAt(window, "kCGWindowAlpha"); alpha && !(*alpha > 0)) return std::nullopt;
  return static_cast<int32_t>(*pid);
}

// The outcome of the system's open call, handed from its completion thread to the main thread.
struct OpenCall {
  std::mutex mutex;
  std::optional<platform::OpenResult> result;
};

}  // namespace

ControlProcess ControlsMac::process(const platform::RunningApplication& app) {
  return {app.pid, app.name, app.bundleId, lastComponent(app.executablePath),
          app.policy == platform::ActivationPolicy::regular};
}

bool ControlsMac::trusted() {
  return platform::accessibilityTrusted(desktop_);
}

std::vector<ControlProcess> ControlsMac::processes() {
  std::vector<ControlProcess> out;
  for (const auto& app : platform::runningApplications(desktop_)) out.push_back(process(app));
  return out;
}

std::optional<ControlProcess> ControlsMac::process(int32_t pid) {
  if (auto app = platform::runningApplication(pid, desktop_)) return process(*app);
  auto name = platform::processName(pid, desktop_);
  if (!name) return std::nullopt;
  return ControlProcess{pid, *name, "", *name, false};
}

std::optional<int32_t> ControlsMac::frontPid() {
  auto app = platform::frontmostApplication(desktop_);
  if (!app) return std::nullopt;
  return app->pid;
}

std::vector<int32_t> ControlsMac::windowOwners() {
  std::vector<int32_t> owners;
  auto list = platform::onScreenWindowInfo(desktop_);
  if (!list) return owners;
  for (const auto& window : *list) {
    auto owner = visibleOwner(window);
    if (!owner) continue;
    const double layer = *numberAt(window, "kCGWindowLayer");
    bool excluded = false;
    for (double level : kExcludedLevels) excluded = excluded || layer == level;
    if (!excluded) owners.push_back(*owner);
  }
  return owners;
}

bool ControlsMac::onScreen(int32_t pid) {
  auto list = platform::onScreenWindowInfo(desktop_);
  if (!list) return true;
  for (const auto& window : *list) {
    auto owner = visibleOwner(window);
    if (!owner || *owner != pid) continue;
    auto bounds = window.find("kCGWindowBounds");
    if (bounds == window.end() || !bounds->is_object()) continue;
    auto width = numberAt(*bounds, "Width");
    auto height = numberAt(*bounds, "Height");
    if (width && height && *width > 0 && *height > 0) return true;
  }
  return false;
}

ControlNodePtr ControlsMac::application(int32_t pid) {
  return std::make_shared<LiveControlNode>(platform::AXElement::application(desktop_, pid));
}

bool ControlsMac::wake(int32_t pid) {
  auto app = platform::AXElement::application(desktop_, pid);
  app->setMessagingTimeout(LiveControlNode::kMessagingTimeout);
  platform::AXValue on;
  if (app->copyAttribute("AXManualAccessibility", on) == platform::AXError::success && on.as<bool>() &&
      *on.as<bool>())
    return false;
  return app->setAttribute("AXManualAccessibility", platform::AXValue{true}) == platform::AXError::success;
}

std::set<int32_t> ControlsMac::ownPids() {
  return {static_cast<int32_t>(::getpid()), static_cast<int32_t>(::getppid())};
}

std::optional<std::string> ControlsMac::appURL(const std::string& app) {
  if (!app.empty() && app[0] == '/') {
    const bool isApp = app.size() > 4 && app.compare(app.size() - 4, 4, ".app") == 0;
    if (isApp && platform::appBundleExists(app, desktop_)) return app;
    return std::nullopt;
  }
  if (auto path = platform::applicationPath(app, desktop_)) return path;
  return byName(app);
}

std::optional<std::string> ControlsMac::byName(const std::string& name) {
  std::string bare = name;
  if (bare.size() >= 4 && bare.compare(bare.size() - 4, 4, ".app") == 0) bare.resize(bare.size() - 4);
  const std::string want = folded(bare);
  const std::string folders[] = {"/Applications",
                                 "/Applications/Utilities",
                                 "/System/Applications",
                                 "/System/Applications/Utilities",
                                 platform::homeFolder() + "/Applications",
                                 "/System/Library/CoreServices"};
  for (const auto& folder : folders) {
    auto entries = platform::appBundlesIn(folder, desktop_);
    if (!entries) continue;
    for (const auto& entry : *entries) {
      if (entry.size() > 4 && entry.compare(entry.size() - 4, 4, ".app") == 0 &&
          folded(entry.substr(0, entry.size() - 4)) == want)
        return folder + "/" + entry;
    }
  }
  return std::nullopt;
}

std::string ControlsMac::bundleId(const std::string& location) {
  return platform::bundleIdentifier(location, desktop_);
}

std::optional<std::string> ControlsMac::handler(const std::string& link) {
  return platform::applicationForURL(link, desktop_);
}

Awaitable<std::optional<int32_t>> ControlsMac::openApp(std::string location) {
  co_return co_await opened(std::nullopt, std::move(location));
}

Awaitable<std::optional<int32_t>> ControlsMac::openURL(std::string link, std::string location) {
  co_return co_await opened(std::move(link), std::move(location));
}

Awaitable<std::optional<int32_t>> ControlsMac::opened(std::optional<std::string> link, std::string location) {
  platform::OpenConfiguration configuration;
  configuration.activates = false;
  configuration.addsToRecentItems = false;
  auto executor = co_await asio::this_coro::executor;
  auto call = std::make_shared<OpenCall>();
  auto answered = std::make_shared<MainEvent>(executor);
  auto completion = [call, answered, executor](platform::OpenResult result) {
    {
      std::lock_guard lock(call->mutex);
      call->result = result;
    }
    asio::post(executor, [answered] { answered->set(); });
  };
  if (link) {
    platform::openURL(*link, location, configuration, completion, desktop_);
  } else {
    platform::openApplication(location, configuration, completion, desktop_);
  }
  co_await answered->wait();
  platform::OpenResult result;
  {
    std::lock_guard lock(call->mutex);
    result = *call->result;
  }
  if (result.error) {
    if (link) throw HelperFailure("app_error", "The link could not be opened.");
    throw HelperFailure("app_error", "The app could not be opened.");
  }
  if (!result.pid) co_return std::nullopt;
  Sleep pause = steadySleep(true);
  for (int check = 0; check < kLaunchChecks; ++check) {
    auto app = platform::runningApplication(*result.pid, desktop_);
    if (app && app->finishedLaunching) break;
    co_await pause(kLaunchCheckPause);
  }
  co_await pause(kSettlePause);
  co_return result.pid;
}

}  // namespace vantle
