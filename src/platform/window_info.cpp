#include "platform/window_info.h"

#include "platform/processes.h"

namespace vantle::platform {

namespace {

// The owner's name as the system reports it: the app's name, else the process's.
std::optional<std::string> ownerName(const Json& pid, const DesktopState& state, ProcessesFacet& processes) {
  if (!pid.is_number_integer()) return std::nullopt;
  const int64_t id = pid.get<int64_t>();
  for (const auto& app : state.running) {
    if (app.pid == id) return app.name;
  }
  auto process = pidValue(pid);
  return process ? processes.name(*process) : std::nullopt;
}

Json windowOf(const Json& declared, const DesktopState& state, ProcessesFacet& processes) {
  Json out = Json::object();
  auto copy = [&](const char* from, const char* to) {
    if (declared.contains(from)) out[to] = declared[from];
  };
  copy("pid", "kCGWindowOwnerPID");
  copy("layer", "kCGWindowLayer");
  copy("alpha", "kCGWindowAlpha");
  copy("name", "kCGWindowName");
  copy("number", "kCGWindowNumber");
  copy("owner", "kCGWindowOwnerName");
  if (!out.contains("kCGWindowOwnerName")) {
    if (auto name = ownerName(declared.value("pid", Json()), state, processes)) out["kCGWindowOwnerName"] = *name;
  }
  const Json bounds = declared.value("bounds", Json());
  if (bounds.is_array() && bounds.size() == 4)
    out["kCGWindowBounds"] = {
        {"X", bounds[0]}, {"Y", bounds[1]}, {"Width", bounds[2]}, {"Height", bounds[3]}};
  // Keys written under the system's own names, verbatim; null removes one.
  if (auto raw = declared.find("raw"); raw != declared.end() && raw->is_object()) {
    for (const auto& [key, value] : raw->items()) {
      if (value.is_null()) {
        out.erase(key);
      } else {
        out[key] = value;
      }
    }
  }
  return out;
}

}  // namespace

std::optional<std::vector<Json>> onScreenWindowInfo(Desktop& desktop) {
  auto state = desktop.state();  // brings the processes facet up to date too
  if (state->windowListUnavailable) return std::nullopt;
  auto& processes = desktop.facet<ProcessesFacet>();
  std::vector<Json> out;
  for (const auto& window : state->windows) out.push_back(windowOf(window.declared, *state, processes));
  return out;
}

}  // namespace vantle::platform
