/*
 * Checks how a process or socket peer is tied to a code signature and measured against a
 * requirement. The requirement text comes from BrowserHostPolicy, is compiled to an identifier and
 * a team, and is then compared with the signature found for a token. Lookups that find no process,
 * no socket or no signature must give an empty or false answer. The last test installs a
 * process-wide source of simulated signatures and has to remove it again.
 */
#include "host_core/code_identity.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "host_core/browser_host_policy.h"
#include "platform/code_signing.h"

namespace vantle {
namespace {

using platform::Requirement;
using platform::Signature;

TEST(Requirement, CompilesOnlyTheDeveloperIdForm) {
  const auto built = Requirement::compile(BrowserHostPolicy::requirement("ai.vantle.helper", "VANTLE0000"));
  ASSERT_TRUE(built);
  EXPECT_EQ(built->identifier(), "ai.vantle.helper");
  EXPECT_EQ(built->team(), "VANTLE0000");

  const std::string good = BrowserHostPolicy::requirement("x", "T");
  // Each text strays from the one accepted form: an empty identifier or team, a quote inside a
  // name, a space in place of the team, or a missing clause. "TEAM or anchor apple" matters most,
  // since reading it as a requirement would add a second way to pass.
  for (const std::string& text : std::vector<std::string>{
           "",
           BrowserHostPolicy::requirement("", "TEAM"),
           BrowserHostPolicy::requirement("a\"b", "TEAM"),
           BrowserHostPolicy::requirement("x", ""),
           BrowserHostPolicy::requirement("x", "\"TEAM\""),
           BrowserHostPolicy::requirement("x", "TEAM or anchor apple"),
           good.substr(0, good.size() - 1) + " ",
           std::string("identifier \"x\""),
           std::string("identifier \"x\" or anchor apple generic"),
           std::string("anchor apple"),
       }) {
    EXPECT_FALSE(Requirement::compile(text)) << text;
  }
}

// All three parts must hold at once. Identifier and team are compared exactly, with case, and a
// longer identifier that merely starts with the right one fails.
TEST(Requirement, NeedsDeveloperIdIdentifierAndTeam) {
  const auto r = Requirement::compile(BrowserHostPolicy::requirement("com.google.Chrome", "EQHXZ8M8AV"));
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->satisfiedBy({"com.google.Chrome", "EQHXZ8M8AV", true}));
  EXPECT_FALSE(r->satisfiedBy({"com.google.Chrome", "EQHXZ8M8AV", false}));
  EXPECT_FALSE(r->satisfiedBy({"com.google.Chrome", "eqhxz8m8av", true}));
  EXPECT_FALSE(r->satisfiedBy({"com.google.chrome", "EQHXZ8M8AV", true}));
  EXPECT_FALSE(r->satisfiedBy({"com.google.Chrome.beta", "EQHXZ8M8AV", true}));
}

TEST(CodeIdentity, FailsClosedOnNoProcessOrNoSocket) {
  EXPECT_FALSE(CodeIdentity::auditToken(0));
  EXPECT_FALSE(CodeIdentity::auditToken(-1));
  EXPECT_FALSE(CodeIdentity::guest(0));
  int fds[2];
  // A pipe is an open descriptor but not a socket, so it has no peer to report.
  ASSERT_EQ(::pipe(fds), 0);
  EXPECT_FALSE(CodeIdentity::peerToken(fds[0]));
  EXPECT_FALSE(CodeIdentity::peerPid(fds[0]));
  ::close(fds[0]);
  ::close(fds[1]);
  EXPECT_FALSE(CodeIdentity::peerToken(-1));
}

TEST(CodeIdentity, SocketPeerIsPinnedAndUnregisteredCodeIsUnsigned) {
  int fds[2];
  // Both ends belong to this process, so the peer's pid must be our own.
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  const auto token = CodeIdentity::peerToken(fds[0]);
  ASSERT_TRUE(token);
  EXPECT_EQ(token->pid, ::getpid());
  EXPECT_EQ(CodeIdentity::peerPid(fds[0]), ::getpid());
  const auto code = CodeIdentity::guest(*token);
  ASSERT_TRUE(code);
  EXPECT_TRUE(code->imageIsProgramFile);
  // This test binary is in nobody's registry.
  EXPECT_FALSE(code->running);
  // With no signature on the running code, even a well-formed requirement fails; the line below
  // fails because its text does not compile.
  EXPECT_FALSE(CodeIdentity::satisfies(*token, BrowserHostPolicy::requirement("x", "T")));
  EXPECT_FALSE(CodeIdentity::satisfies(*token, "not a requirement"));
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(CodeIdentity, SimulatedUpdateIsChangedOnDiskAndStaysValidOnlyForTheSameProgram) {
  // Above the highest pid the kernel hands out, so no real process can answer in place of the
  // simulated one.
  const pid_t pid = platform::kernelPidMax() + 100;
  const Signature old{"ai.vantle.app", "VANTLE0000", true};
  platform::setSimulatedIdentitySource([&](pid_t p) -> std::optional<platform::SimulatedCode> {
    if (p != pid) return std::nullopt;
    return platform::SimulatedCode{old, true, Signature{"ai.vantle.app", "VANTLE0000", true},
                                   "/Applications/Vantle"};
  });
  const auto code = CodeIdentity::guest(pid);
  ASSERT_TRUE(code);
  const auto r = Requirement::compile(BrowserHostPolicy::requirement("ai.vantle.app", "VANTLE0000"));
  EXPECT_EQ(platform::checkValidity(*code, *r), platform::SignStatus::staticCodeChanged);
  EXPECT_TRUE(CodeIdentity::dynamicallyValid(*code));
  // The same code passes dynamicallyValid but not satisfies, which does not accept code whose file
  // changed on disk, even though the signatures' identifier and team still match.
  EXPECT_FALSE(CodeIdentity::satisfies(*CodeIdentity::auditToken(pid),
                                       BrowserHostPolicy::requirement("ai.vantle.app", "VANTLE0000")));
  // The source holds references to this test's locals, so it must be gone before they are.
  // Afterwards the pid is unknown again.
  platform::setSimulatedIdentitySource(nullptr);
  EXPECT_FALSE(CodeIdentity::auditToken(pid));
}

}  // namespace
}  // namespace vantle
