// Giving freed memory back to the system after a large answer: the allocator otherwise keeps the
// pages of every worker thread's heap for its next use, and a helper that once answered a few
// large reads at once stays that large.
#pragma once

namespace vantle::platform {

// Returns the free pages of every heap to the system, and from then on serves blocks of 1 MiB and
// more from pages of their own, given back as soon as they are freed. Costs a few milliseconds;
// call it after a large read, not per item. Safe for concurrent use.
void returnFreeMemory();

// Small blocks, once freed, go straight back into the heap's free lists (merged with their
// neighbours there) rather than being set aside, to be merged by the next large allocation. A
// large reading freed after its delivery then pays for its freeing at once, not in the first
// allocation of the next reading, which someone waits for. Call once, at start.
void mergeFreedBlocksAtOnce();

}  // namespace vantle::platform
