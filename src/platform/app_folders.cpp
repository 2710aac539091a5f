#include "platform/app_folders.h"

namespace vantle::platform {

std::optional<std::vector<std::string>> appBundlesIn(const std::string& folder, Desktop& desktop) {
  std::string prefix = folder;
  while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
  prefix += '/';
  std::vector<std::string> names;
  for (const auto& app : desktop.state()->installed) {
    if (app.path.size() <= prefix.size() || app.path.compare(0, prefix.size(), prefix) != 0) continue;
    std::string name = app.path.substr(prefix.size());
    if (name.find('/') == std::string::npos) names.push_back(name);
  }
  if (names.empty()) return std::nullopt;
  return names;
}

bool appBundleExists(const std::string& path, Desktop& desktop) {
  auto state = desktop.state();
  for (const auto& app : state->installed) {
    if (app.path == path) return true;
  }
  for (const auto& app : state->running) {
    if (!app.bundlePath.empty() && app.bundlePath == path) return true;
  }
  return false;
}

}  // namespace vantle::platform
