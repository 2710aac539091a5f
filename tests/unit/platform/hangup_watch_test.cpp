#include "platform/hangup_watch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vantle::platform {
namespace {

bool readable(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, timeoutMs) == 1 && (p.revents & POLLIN);
}

TEST(HangupWatch, TurnsReadableWhenThePeerClosesAndNotWhenBytesWait) {
  for (const bool socket : {false, true}) {
    SCOPED_TRACE(socket ? "socket" : "pipe");
    int fds[2];  // [0] is watched, [1] is the peer's end
    ASSERT_EQ(socket ? socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) : pipe2(fds, O_CLOEXEC), 0);
    const int watch = openHangupWatch(fds[0]);
    ASSERT_GE(watch, 0);
    EXPECT_FALSE(readable(watch, 0));
    ASSERT_EQ(write(fds[1], "unread\n", 7), 7);
    EXPECT_FALSE(readable(watch, 50));  // bytes waiting are not a hang-up
    if (socket) {
      ASSERT_EQ(shutdown(fds[1], SHUT_WR), 0);  // the peer stops sending but keeps its end open
    } else {
      close(fds[1]);
    }
    EXPECT_TRUE(readable(watch, 2000));
    EXPECT_TRUE(readable(watch, 0));  // and stays so
    close(watch);
    close(fds[0]);
    if (socket) close(fds[1]);
  }
}

}  // namespace
}  // namespace vantle::platform
