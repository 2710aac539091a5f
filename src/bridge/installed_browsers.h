// "browsers.installed": which browser apps are installed, and which app opens web links.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/json.h"
#include "platform/desktop.h"

namespace vantle::bridge::InstalledBrowsers {

// Where the system finds apps; every function may answer nothing.
struct Lookup {
  std::function<std::optional<std::string>(const std::string& bundleId)> app;  // app location
  std::function<std::optional<std::string>()> defaultApp;  // location of the app that opens https links
  std::function<std::optional<std::string>(const std::string& location)> version;
  std::function<std::optional<std::string>(const std::string& location)> identifier;

  // The answers of `desktop` (platform/workspace.h): an installed app's version, and the default web app as the handler of the product's https address. The
  // desktop must outlive the lookup.
  static Lookup live(platform::Desktop& desktop);
};

// {"browsers": [{"kind", "bundleId", "version"}...], "defaultBundleId": string or null}: the known
// browsers that are installed (a copy in the Trash does not count), in table order. Never fails.
Json read(const Lookup& lookup);

}  // namespace vantle::bridge::InstalledBrowsers
