#include "platform/processes.h"

#include <errno.h>
#include <signal.h>

#include <fstream>

#include "platform/lenient_json.h"
#include "platform/pid_facts.h"

namespace vantle::platform {

namespace {

std::string lastComponent(const std::string& path) {
  return path.substr(path.find_last_of('/') + 1);
}

std::optional<std::string> simulatedName(int32_t pid, Desktop& desktop) {
  auto state = desktop.state();
  if (const SimApp* app = state->app(pid); app && !app->terminated)
    return app->executable.empty() ? app->name : lastComponent(app->executable);
  return listedProcessName(pid, desktop);
}

std::optional<std::string> kernelName(int32_t pid) {
  if (::kill(pid, 0) != 0 && errno != EPERM) return std::nullopt;
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

}  // namespace

void ProcessesFacet::onChange(const DesktopState& state) {
  auto next = std::make_shared<Names>();
  const Json& list = state.file("processes.json").value("processes", Json());
  if (list.is_array()) {
    for (const auto& entry : list) {
      if (!entry.is_object()) continue;
      auto pid = pidValue(entry.value("pid", Json()));
      if (!pid) continue;
      next->emplace(*pid, lenient::text(entry, "name"));
    }
  }
  names_.publish(std::move(next));
}

std::optional<std::string> ProcessesFacet::name(int32_t pid) const {
  const auto names = names_.current();
  auto it = names->find(pid);
  if (it == names->end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> listedProcessName(int32_t pid, Desktop& desktop) {
  desktop.state();  // brings the facet up to date with the files
  return desktop.facet<ProcessesFacet>().name(pid);
}

std::optional<std::string> processName(int32_t pid, Desktop& desktop) {
  if (pid <= 0) return std::nullopt;
  auto name = isSimulatedPid(pid) ? simulatedName(pid, desktop) : kernelName(pid);
  if (name && name->size() > kMaxProcessName) name->resize(kMaxProcessName);
  return name;
}

}  // namespace vantle::platform
