#include "platform/pipe_capacity.h"

#include <fcntl.h>

#include <algorithm>
#include <climits>

namespace vantle::platform {

std::size_t widenPipe(int fd, std::size_t bytes) {
  const int now = ::fcntl(fd, F_GETPIPE_SZ);
  if (now < 0) return 0;  // not a pipe
  if (static_cast<std::size_t>(now) >= bytes) return static_cast<std::size_t>(now);
  const int asked = static_cast<int>(std::min<std::size_t>(bytes, INT_MAX));
  const int after = ::fcntl(fd, F_SETPIPE_SZ, asked);
  return static_cast<std::size_t>(after > 0 ? after : now);
}

}  // namespace vantle::platform
