// The code identities of the simulated desktop's apps, for the code-signing checks.
#pragma once

#include "platform/desktop.h"

namespace vantle::platform {

// From now on, code checks of simulated pids (above the kernel's pid_max) answer from
// `desktop`'s running apps: their "signature", "updatedOnDisk", "onDiskSignature" and
// "executable". Call it once at start-up, before any check; `desktop` must live for the process.
// Without it a simulated pid names no running code.
void useSimulatedCodeIdentities(Desktop& desktop);

}  // namespace vantle::platform
