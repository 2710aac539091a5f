#include "platform/pipe_capacity.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace vantle::platform {
namespace {

// A widened pipe takes a whole 1 MiB write with nobody reading, from either end's descriptor;
// a descriptor that is not a pipe is left alone.
TEST(PipeCapacity, AWidenedPipeTakesALargeWriteAtOnce) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
  const std::string frame(1 << 20, 'x');
  EXPECT_LT(::write(ends[1], frame.data(), frame.size()),
            static_cast<ssize_t>(frame.size()));  // default: less
  char drain[65536];
  while (::read(ends[0], drain, sizeof drain) > 0) {
  }
  ASSERT_GE(widenPipe(ends[0], frame.size()), frame.size());
  EXPECT_GE(widenPipe(ends[1], 4096), frame.size());  // never narrowed
  EXPECT_EQ(::write(ends[1], frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
  ::close(ends[0]);
  ::close(ends[1]);

  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  EXPECT_EQ(widenPipe(pair[0], frame.size()), 0u);
  ::close(pair[0]);
  ::close(pair[1]);
}

}  // namespace
}  // namespace vantle::platform
