// How much a pipe holds: a relay that writes a large frame into a pipe of the default size waits
// on the reader's every read, where a pipe that holds the whole frame takes it in one write.
#pragma once

#include <cstddef>

namespace vantle::platform {

// Asks that the pipe `fd` is an end of hold at least `bytes` (the kernel rounds up, and caps an
// unprivileged process at its pipe limit). Returns what the pipe holds afterwards, or 0 when `fd`
// is not a pipe. A refused request leaves the pipe as it was; it works the same either way.
// `fd` is not owned. Safe for concurrent use.
std::size_t widenPipe(int fd, std::size_t bytes);

}  // namespace vantle::platform
