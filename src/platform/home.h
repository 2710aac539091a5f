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

// The per-user temporary folder: "/run/user/<uid>" when it is a folder owned by the real user
// and closed to others (Linux keeps no per-user temporary folder of its own; the per-user runtime
// folder is the nearest thing); none otherwise. Safe for concurrent use.
std::optional<std::string> userTemporaryFolder();

// "<home>/.vantle-platform": the root of every stand-in file (signature registry, simulated
// desktop, user defaults). Not created here.
std::string platformRoot();

}  // namespace vantle::platform
