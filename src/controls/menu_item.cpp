#include "controls/menu_item.h"

#include "controls/control_match.h"

namespace vantle::controls {

std::optional<std::pair<ControlNodePtr, ControlFacts>> menuItem(ControlNode& app,
                                                                const std::vector<std::string>& path,
                                                                bool command) {
  if (path.empty()) return std::nullopt;
  ControlNodePtr bar = app.menuBar();
  if (!bar) return std::nullopt;
  std::vector<ControlNodePtr> level = bar->children();
  for (std::size_t i = 0; i < path.size(); ++i) {
    const std::string want = plainName(path[i]);
    std::vector<std::pair<ControlNodePtr, ControlFacts>> matches;
    for (const auto& element : level) {
      FactsRead got = element->facts();
      if (!got.facts || (got.facts->role != "AXMenuBarItem" && got.facts->role != "AXMenuItem")) continue;
      const std::string title = plainName(got.facts->title);
      if (title.empty() || title != want) continue;
      // A window-list entry only brings one window forward: never a command.
      if (command && element->webAttribute("AXIdentifier") == "makeKeyAndOrderFront:") continue;
      matches.emplace_back(element, *got.facts);
    }
    if (matches.size() != 1) return std::nullopt;
    if (i + 1 == path.size()) return matches.front();
    std::vector<ControlNodePtr> next;
    for (const auto& child : matches.front().first->children()) {
      FactsRead got = child->facts();
      if (!got.facts || got.facts->role != "AXMenu") continue;
      for (auto& entry : child->children()) next.push_back(std::move(entry));
    }
    level = std::move(next);
  }
  return std::nullopt;
}

}  // namespace vantle::controls
