#include "platform/processes.h"

#include <errno.h>
#include <signal.h>

#include <fstream>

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
  auto file = state->files.find("processes.json");
  if (file == state->files.end() || !file->second.is_object()) return std::nullopt;
  auto list = file->second.find("processes");
  if (list == file->second.end() || !list->is_array()) return std::nullopt;
  for (const auto& entry : *list) {
    if (!entry.is_object()) continue;
    auto id = entry.find("pid");
    if (id == entry.end() || !id->is_number_integer() || id->get<int64_t>() != pid) continue;
    auto name = entry.find("name");
    return name != entry.end() && name->is_string() ? name->get<std::string>() : std::string();
  }
  return std::nullopt;
}

std::optional<std::string> kernelName(int32_t pid) {
  if (::kill(pid, 0) != 0 && errno != EPERM) return std::nullopt;
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

}  // namespace

std::optional<std::string> processName(int32_t pid, Desktop& desktop) {
  if (pid <= 0) return std::nullopt;
  auto name = isSimulatedPid(pid) ? simulatedName(pid, desktop) : kernelName(pid);
  if (name && name->size() > kMaxProcessName) name->resize(kMaxProcessName);
  return name;
}

}  // namespace vantle::platform
