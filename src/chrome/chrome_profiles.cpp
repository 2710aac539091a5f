#include "chrome/chrome_profiles.h"

#include "core/text.h"

namespace vantle::ChromeSwitch {
namespace {

constexpr const char* kProfileItem = "switchToProfileFromMenu:";
constexpr std::size_t kMaxItems = 50;
constexpr std::size_t kMaxWindows = 100;
constexpr std::size_t kMaxTitle = 1000;
constexpr std::size_t kMaxFolder = 64;

bool hasRole(ControlNode& element, const char* role) {
  auto read = element.facts();
  return read.facts && read.facts->role == role;
}

// The items of every menu the menu bar entry opens, in order.
std::vector<ControlNodePtr> menuItems(ControlNode& entry) {
  std::vector<ControlNodePtr> items;
  for (const auto& menu : entry.children()) {
    if (!hasRole(*menu, "AXMenu")) continue;
    for (auto& item : menu->children()) items.push_back(std::move(item));
  }
  return items;
}

}  // namespace

std::vector<ControlNodePtr> profileItems(ControlNode& app) {
  auto bar = app.menuBar();
  if (!bar) return {};
  for (const auto& entry : bar->children()) {
    if (!hasRole(*entry, "AXMenuBarItem")) continue;
    auto items = menuItems(*entry);
    if (items.empty() || items.front()->webAttribute("AXIdentifier") != kProfileItem) continue;
    std::vector<ControlNodePtr> profiles;
    for (const auto& item : items) {
      if (profiles.size() == kMaxItems) break;
      if (item->webAttribute("AXIdentifier") == kProfileItem) profiles.push_back(item);
    }
    return profiles;
  }
  return {};
}

std::pair<std::vector<std::string>, std::optional<std::string>> profilesInMenu(ControlNode& app) {
  std::vector<std::string> names;
  std::optional<std::string> current;
  for (const auto& item : profileItems(app)) {
    auto read = item->facts();
    if (!read.facts || read.facts->title.empty()) continue;
    names.push_back(read.facts->title);
    if (!item->webAttribute("AXMenuItemMarkChar").empty()) current = read.facts->title;
  }
  return {std::move(names), std::move(current)};
}

std::vector<std::string> windowTitles(ControlNode& app) {
  auto windows = app.windows();
  if (windows.size() > kMaxWindows) windows.resize(kMaxWindows);
  std::vector<std::string> titles;
  for (const auto& window : windows) {
    auto read = window->facts();
    if (!read.facts || read.facts->title.empty()) continue;
    titles.emplace_back(firstCharacters(read.facts->title, kMaxTitle));
  }
  return titles;
}

bool isProfileFolder(std::string_view text) {
  if (text.empty() || characterCount(text) > kMaxFolder) return false;
  if (text == "." || text == "..") return false;
  // Bytes of these three never occur inside another UTF-8 sequence, so a byte test is a code
  // point test.
  return text.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

}  // namespace vantle::ChromeSwitch
