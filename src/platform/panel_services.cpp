/*
 * Turns the panel entries of the state file into a published list, from which it finds an app's
 * panel processes and drives their sheets. Both lookups call desktop.state() before they read the
 * list, since the facet would otherwise lag behind the files. Whether a sheet is shown is read
 * from the app's elements, and a key press changes those elements through applyChanges.
 */
#include "platform/panel_services.h"

#include <sys/stat.h>

#include "platform/ax.h"
#include "platform/lenient_json.h"

namespace vantle::platform {
namespace {

// An element of the app by its id, with a short time-out: the panel reads its own sheet.
AXElement element(Desktop& desktop, int32_t app, const std::string& id) {
  AXElement e(desktop, app, "#" + id);
  e.setMessagingTimeout(1.0);
  return e;
}

// An element counts as shown when its role can be read, so any failure, a time-out included,
// counts as not shown.
bool shown(Desktop& desktop, int32_t app, const std::string& id) {
  AXValue role;
  return element(desktop, app, id).copyAttribute("AXRole", role) == AXError::success;
}

// The folder's last path component; trailing "/" are not one.
std::string lastComponent(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // Without a "/" rfind gives npos, and npos + 1 is 0, so the whole text is returned. "/srv/docs/"
  // gives "docs"; "/" alone gives an empty name.
  return path.substr(path.rfind('/') + 1);
}

// A relative path is refused, as it would be looked up from this process's working folder. stat
// follows links, so a link to a folder counts.
bool isFolder(const std::string& path) {
  struct stat info {};
  return !path.empty() && path.front() == '/' && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void goToFolder(Desktop& desktop, const PanelEntry& panel) {
  AXValue typed;
  if (element(desktop, panel.app, panel.field).copyAttribute("AXValue", typed) != AXError::success) return;
  const std::string* path = typed.as<std::string>();
  if (path == nullptr || !isFolder(*path)) return;  // the field stays open, as on a wrong path
  applyChanges(desktop, panel.app,
               Json::array({{{"set", {{"AXValue", lastComponent(*path)}}}, {"target", panel.shows}},
                            {{"hide", panel.field}}}));
}

}  // namespace

// Replaces the whole list on each change: without a "panels" array it becomes empty. An entry
// lacking a valid pid or app is skipped and the others stay.
void PanelsFacet::onChange(const DesktopState& state) {
  std::vector<PanelEntry> next;
  const Json& doc = state.file("panels.json");
  if (auto list = doc.find("panels"); list != doc.end() && list->is_array()) {
    for (const auto& entry : *list) {
      if (!entry.is_object()) continue;
      auto pid = pidValue(entry.value("pid", Json()));
      auto app = pidValue(entry.value("for", Json()));
      if (!pid || !app) continue;
      next.push_back({*pid, *app, lenient::text(entry, "sheet"), lenient::text(entry, "field"),
                      lenient::text(entry, "shows")});
    }
  }
  entries_.publish(std::move(next));
}

std::set<int32_t> panelServices(Desktop& desktop, int32_t app) {
  desktop.state();  // brings the facet up to date with the files
  std::set<int32_t> pids;
  for (const auto& panel : desktop.facet<PanelsFacet>().entries()) {
    // The sheet is read last because that read can block; entries of other apps never cost one.
    if (panel.app == app && (panel.sheet.empty() || shown(desktop, app, panel.sheet))) pids.insert(panel.pid);
  }
  return pids;
}

void postKeyTo(Desktop& desktop, int32_t pid, const std::string& key) {
  // The effect is logged before the pid is looked up, so a key sent to a process that is no panel
  // is logged too.
  desktop.appendEffect({{"effect", "key"}, {"pid", pid}, {"key", key}});
  desktop.state();
  for (const auto& panel : desktop.facet<PanelsFacet>().entries()) {
    if (panel.pid != pid || panel.field.empty()) continue;  // a panel without a field ignores keys
    if (key == "Command-Shift-G") {
      // The field is emptied as it is shown, so a path typed earlier does not come back.
      applyChanges(
          desktop, panel.app,
          Json::array({{{"show", panel.field}}, {{"set", {{"AXValue", ""}}}, {"target", panel.field}}}));
    } else if (key == "Return") {
      goToFolder(desktop, panel);
    }
  }
}

}  // namespace vantle::platform
