// How many CPUs this thread may run on. Waiting for a peer without sleeping only pays when the
// peer can run at the same time, on another CPU: with one CPU, the look for its answer only
// holds off the peer that would give it.
#pragma once

#include <cstddef>

namespace vantle::platform {

// The CPUs the calling thread may be scheduled on (its affinity), at least 1. Threads and
// processes it starts later inherit the same set. Safe for concurrent use.
std::size_t usableCpus();

}  // namespace vantle::platform
