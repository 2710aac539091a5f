// A descriptor that tells when the peer of a pipe or socket has closed its end, whether or not
// unread bytes are left in it, so an event loop can wait for a hang-up without reading.
#pragma once

namespace vantle::platform {

// Returns a new descriptor (close-on-exec, owned by the caller) that polls readable once the peer
// of `fd` (a pipe's read end or a stream socket) has closed its end or the descriptor failed; it
// stays readable from then on. Returns -1 when the kernel refuses one. `fd` is not owned and
// must stay open while the watch is used. Safe for concurrent use.
int openHangupWatch(int fd);

}  // namespace vantle::platform
