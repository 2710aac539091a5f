/*
 * Answers which browsers of a fixed table are present and which app opens web links. read() asks a
 * Lookup for each bundle id's location and, when there is one, its version; the default app is
 * looked up last and separately. A Lookup is a plain record of functions, and live() fills it from
 * the desktop. An answer that is missing becomes a skipped entry or a null, not an error.
 */
#include "bridge/installed_browsers.h"

#include <array>
#include <string_view>
#include <utility>

#include "build_settings.h"
#include "core/text.h"
#include "platform/desktop.h"
#include "platform/workspace.h"

namespace vantle::bridge::InstalledBrowsers {
namespace {

struct Known {
  std::string_view kind;
  std::array<std::string_view, 4> bundleIds;  // unused slots are empty
};

// One kind can give several entries, since each bundle id is looked up by itself: Chrome and its
// beta side by side are two entries of kind "chrome".
constexpr std::array<Known, 6> kKnown{{
    {"chrome",
     {"com.google.Chrome", "com.google.Chrome.beta", "com.google.Chrome.dev", "com.google.Chrome.canary"}},
    {"edge",
     {"com.microsoft.edgemac", "com.microsoft.edgemac.Beta", "com.microsoft.edgemac.Dev",
      "com.microsoft.edgemac.Canary"}},
    {"brave", {"com.brave.Browser", "com.brave.Browser.beta", "com.brave.Browser.nightly", ""}},
    {"arc", {"company.thebrowser.Browser", "", "", ""}},
    {"chromium", {"org.chromium.Chromium", "", "", ""}},
    {"safari", {"com.apple.Safari", "", "", ""}},
}};

Json prefixOrNull(const std::optional<std::string>& text, std::size_t characters) {
  if (!text) return nullptr;
  return std::string(firstCharacters(*text, characters));
}

}  // namespace

Lookup Lookup::live(platform::Desktop& desktop) {
  Lookup lookup;
  lookup.app = [&desktop](const std::string& bundleId) {
    return platform::applicationPath(bundleId, desktop);
  };
  // The app that opens the product's own https address: any https address has the same one.
  lookup.defaultApp = [&desktop] {
    return platform::applicationForURL(std::string(settings::webAddress), desktop);
  };
  lookup.version = [&desktop](const std::string& location) {
    return platform::bundleVersion(location, desktop);
  };
  lookup.identifier = [&desktop](const std::string& location) -> std::optional<std::string> {
    // An empty identifier is turned into no answer, so that read() reports null instead of "".
    std::string id = platform::bundleIdentifier(location, desktop);
    if (id.empty()) return std::nullopt;
    return id;
  };
  return lookup;
}

Json read(const Lookup& lookup) {
  Json browsers = Json::array();
  for (const Known& row : kKnown) {
    for (std::string_view bundleId : row.bundleIds) {
      if (bundleId.empty()) continue;
      auto location = lookup.app(std::string(bundleId));
      // The slashes on both sides match a whole folder name at any depth: /home/a/.Trash/Arc.app
      // is skipped, a folder named .Trashed is not.
      if (!location || location->find("/.Trash/") != std::string::npos) continue;
      browsers.push_back(Json{{"kind", row.kind},
                              {"bundleId", bundleId},
                              {"version", prefixOrNull(lookup.version(*location), 64)}});
    }
  }
  Json defaultBundleId = nullptr;
  // Not checked against the table, so this id may match no entry of "browsers".
  if (auto location = lookup.defaultApp()) defaultBundleId = prefixOrNull(lookup.identifier(*location), 255);
  return Json{{"browsers", std::move(browsers)}, {"defaultBundleId", std::move(defaultBundleId)}};
}

}  // namespace vantle::bridge::InstalledBrowsers
