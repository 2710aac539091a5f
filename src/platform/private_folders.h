// Folders only their owner may enter, made on request of the services that write files into them.
#pragma once

#include <string>

namespace vantle::platform {

// Makes `path` and every missing folder above it with mode 0700; existing folders stay as they
// are. Throws std::system_error with the system's error otherwise (ENOTDIR when a part of the
// path is a file).
void makePrivateFolders(const std::string& path);

}  // namespace vantle::platform
