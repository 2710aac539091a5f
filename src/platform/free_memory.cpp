#include "platform/free_memory.h"

#include <malloc.h>

#include <mutex>

namespace vantle::platform {

void returnFreeMemory() {
  // A fixed threshold: glibc raises its own one to the size of each large block freed, after
  // which such blocks come from the heaps and stay there.
  static std::once_flag fixed;
  std::call_once(fixed, [] { mallopt(M_MMAP_THRESHOLD, 1 << 20); });
  malloc_trim(0);
}

void mergeFreedBlocksAtOnce() {
  mallopt(M_MXFAST, 0);  // no size is set aside; the per-thread caches of recent blocks stay
}

}  // namespace vantle::platform
