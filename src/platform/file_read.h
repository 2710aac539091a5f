// Reading files that anyone with access to the home folder may have put there: bounded in size
// and never blocking on a FIFO or device.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace vantle::platform {

// The contents of the regular file at `path` (symbolic links followed), when it holds at most
// `maxBytes` bytes. The open never blocks (O_NONBLOCK), the opened descriptor's type and size are
// checked before a byte is read, and at most the size found then is read, so a FIFO, a device, a
// huge or an endless file costs nothing. None when the file is missing, not regular, over
// `maxBytes` or unreadable. Safe for concurrent use.
std::optional<std::string> readRegularFile(const std::string& path, std::size_t maxBytes);

}  // namespace vantle::platform
