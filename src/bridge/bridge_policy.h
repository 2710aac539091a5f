// The browser bridge's fixed limits and timings.
#pragma once

#include <cstddef>

namespace vantle::bridge {

namespace BridgePolicy {

// Largest serialised frame written toward a browser, in bytes (the host's own limit).
inline constexpr std::size_t sendMax = 1'000'000;
// Most host connections one session holds, open or still waiting for their hello.
inline constexpr std::size_t connectionsMax = 16;
// The only value of "v" a host hello may carry.
inline constexpr double protocolVersion = 1.0;
// A refused client's socket is closed this long after its first bytes arrive.
inline constexpr double refusedSettle = 0.2;
// Size of a session's memory of (peer process id, reason) refusals; emptied when full.
inline constexpr std::size_t refusedPeersMax = 256;
// Refused clients held (and drained) at once; one more is closed at once.
inline constexpr std::size_t refusedHeldMax = 16;
// Largest frame body a connection reads; longer frames are skipped whole.
inline constexpr std::size_t readMax = 7'000'000;

}  // namespace BridgePolicy

}  // namespace vantle::bridge
