#include "platform/hangup_watch.h"

#include <sys/epoll.h>
#include <unistd.h>

namespace vantle::platform {

int openHangupWatch(int fd) {
  // An epoll set holding `fd` for the peer's close only (hang-up and errors are always reported),
  // level-triggered: unread bytes do not make it readable, and a hang-up keeps it readable.
  const int watch = epoll_create1(EPOLL_CLOEXEC);
  if (watch < 0) return -1;
  epoll_event event{};
  event.events = EPOLLRDHUP;
  if (epoll_ctl(watch, EPOLL_CTL_ADD, fd, &event) != 0) {
    close(watch);
    return -1;
  }
  return watch;
}

}  // namespace vantle::platform
