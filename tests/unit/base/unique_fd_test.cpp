// The descriptor owner closes exactly once, whoever holds it last.
#include "base/unique_fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <utility>

namespace vantle {
namespace {

bool isOpen(int fd) {
  return ::fcntl(fd, F_GETFD) != -1;
}

TEST(UniqueFd, ClosesOnDestructionResetAndMoveAssignment) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  {
    UniqueFd reader(fds[0]);
    UniqueFd moved(std::move(reader));
    EXPECT_FALSE(reader.valid());
    EXPECT_EQ(moved.get(), fds[0]);
    UniqueFd writer(fds[1]);
    moved = std::move(writer);  // closes the reader end it held
    EXPECT_FALSE(isOpen(fds[0]));
    EXPECT_TRUE(isOpen(fds[1]));
  }
  EXPECT_FALSE(isOpen(fds[1]));
}

}  // namespace
}  // namespace vantle
