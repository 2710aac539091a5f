// Local stream sockets as the rest of the code needs them: made and accepted close-on-exec, and
// written without SIGPIPE when the peer has gone. Inline: the relays send through these on every
// frame, so each is the one system call it wraps.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <cstddef>

namespace vantle::platform {

// A new unix stream socket, close-on-exec, and non-blocking when asked; -1 with errno on failure.
inline int openLocalStream(bool nonBlocking) {
  return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
}

// The next waiting client of `listener`, close-on-exec, with the listener's blocking mode unset
// (a new socket blocks); -1 with errno when none is accepted.
inline int acceptLocalClient(int listener) {
  return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

// send(2) that answers EPIPE, never SIGPIPE, when the peer has closed (Linux sockets have no
// per-socket switch for it). `flags` are send's own (MSG_DONTWAIT).
inline ssize_t sendQuietly(int fd, const void* bytes, std::size_t size, int flags = 0) {
  return ::send(fd, bytes, size, flags | MSG_NOSIGNAL);
}

// sendmsg(2) that answers EPIPE, never SIGPIPE, when the peer has closed.
inline ssize_t sendMessageQuietly(int fd, const msghdr* message, int flags = 0) {
  return ::sendmsg(fd, message, flags | MSG_NOSIGNAL);
}

}  // namespace vantle::platform
