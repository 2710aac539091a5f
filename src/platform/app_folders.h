// The folders apps are installed in, as far as finding an app bundle by name needs them. On the
// simulated Mac the bundles are those of "installed" in "apps.json". Safe for concurrent use.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/desktop.h"

namespace vantle::platform {

// The file names of the app bundles directly in `folder` ("Mail.app" in "/Applications"), in the
// order "installed" lists them; none when the folder holds none (it cannot be listed).
std::optional<std::vector<std::string>> appBundlesIn(const std::string& folder, Desktop& desktop);

// Whether an app bundle lies at `path` (an installed app's location or a running app's bundle).
bool appBundleExists(const std::string& path, Desktop& desktop);

}  // namespace vantle::platform
