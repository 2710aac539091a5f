// Where the platform layer keeps its state: folders under the real user's home.
#pragma once

#include <optional>
#include <string>

namespace vantle::platform {

// The real user's home folder, from the password database entry of the real user (never
// $HOME); none when the entry is missing or names no folder. Safe for concurrent use.
std::optional<std::string> userHomeFolder();

// userHomeFolder(), or "/" when there is none. Safe for concurrent use.
std::string homeFolder();

// "<home>/.vantle-platform": the root of every stand-in file (signature registry, simulated
// desktop, user defaults). Not created here.
std::string platformRoot();

}  // namespace vantle::platform
