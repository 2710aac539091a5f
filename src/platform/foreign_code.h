// Whether a process runs code besides its own image and the system's libraries: the check that
// keeps a signed program from vouching for code injected into it.
#pragma once

#include "platform/pid_facts.h"

namespace vantle::platform {

// True when the pinned process runs only `image` (its running executable, from runningImage)
// and system libraries: its environment names no preload or audit library (LD_PRELOAD, LD_AUDIT)
// and every file it maps executable is `image` itself or a regular file owned by root and not
// writable by group or others. False (fail closed) when any of this cannot be read, or when the
// process ended meanwhile. Safe for concurrent use.
bool runsOnlyItsOwnCode(const PinnedProcess& process, const ExecutableImage& image);

}  // namespace vantle::platform
