#include "core/caller_check.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vantle {
namespace {

TEST(CallerCheck, RequirementNamesTheAppAndTeam) {
  EXPECT_EQ(
      CallerCheck::requirement(),
      "identifier \"" + CallerCheck::appIdentifier() +
          "\" and anchor apple generic and certificate 1[field.1.2.840.113635.100.6.2.6] /* exists */ and "
          "certificate leaf[field.1.2.840.113635.100.6.1.13] /* exists */ and certificate leaf[subject.OU] "
          "= " +
          CallerCheck::team());
  EXPECT_TRUE(platform::Requirement::compile(CallerCheck::requirement()));
}

TEST(CallerCheck, AllowsOnlyWithEveryFact) {
  EXPECT_TRUE(CallerCheck::allows({500, true, true, true}));
  EXPECT_FALSE(CallerCheck::allows({1, true, true, true}));
  EXPECT_FALSE(CallerCheck::allows({500, false, true, true}));
  EXPECT_FALSE(CallerCheck::allows({500, true, false, true}));
  EXPECT_FALSE(CallerCheck::allows({500, true, true, false}));
  EXPECT_FALSE(CallerCheck::allows(CallerFacts{}));
}

// This process holds both ends here, so it is the "other process" of each check.
TEST(CallerCheck, PeerHeldFollowsTheOtherEnd) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  EXPECT_TRUE(CallerCheck::peerHeld(pipeFds[0], ::getpid()));
  EXPECT_TRUE(CallerCheck::peerHeld(pipeFds[1], ::getpid()));
  ::close(pipeFds[1]);
  EXPECT_FALSE(CallerCheck::peerHeld(pipeFds[0], ::getpid()));  // only our own end is left
  ::close(pipeFds[0]);

  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  EXPECT_TRUE(CallerCheck::peerHeld(pair[0], ::getpid()));
  ::close(pair[1]);
  EXPECT_FALSE(CallerCheck::peerHeld(pair[0], ::getpid()));
  ::close(pair[0]);

  const int file = ::open("/dev/null", O_RDONLY);
  EXPECT_FALSE(CallerCheck::peerHeld(file, ::getpid()));
  ::close(file);
  EXPECT_FALSE(CallerCheck::peerHeld(-1, ::getpid()));
  EXPECT_FALSE(CallerCheck::peerHeld(0, 0));
}

TEST(CallerCheck, NoTokenForNoProcess) {
  EXPECT_FALSE(CallerCheck::auditToken(0));
  EXPECT_FALSE(CallerCheck::auditToken(-7));
}

}  // namespace
}  // namespace vantle
