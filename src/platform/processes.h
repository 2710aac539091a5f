// The system's process table as the helper asks it about one pid: whether the process exists and
// the name the system gives it. Simulated pids are answered from the desktop (a running app, or a
// process that is no app from "processes.json"); all others from the kernel. Safe for concurrent use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/desktop.h"

namespace vantle::platform {

// The longest process name answered, in bytes.
inline constexpr std::size_t kMaxProcessName = 64;

// The process name of `pid` ("" when it has none); none when no such process exists. A process
// that exists but may not be signalled still exists.
std::optional<std::string> processName(int32_t pid, Desktop& desktop);

}  // namespace vantle::platform
