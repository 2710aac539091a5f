// Replacing a small file whole and atomically: readers see the old contents or the new, never a
// part.
#pragma once

#include <sys/types.h>

#include <string>

namespace vantle::platform {

// Writes `text` to a temporary file beside `path` (created exclusively with `mode`, synced to disk
// when `sync`) and renames it over `path`. Temporaries that an earlier writer left behind (it was
// killed between the two steps) are removed first, so REQUIRES: the caller holds the lock that
// every writer of `path` takes. False when a step failed; the temporary is then removed.
bool replaceFile(const std::string& path, const std::string& text, mode_t mode, bool sync);

}  // namespace vantle::platform
