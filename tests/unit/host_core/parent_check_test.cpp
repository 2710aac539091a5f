#include "host_core/parent_check.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/code_signing.h"

namespace vantle {
namespace {

ParentReading make(pid_t pid, std::optional<std::string> id, int running,
                   std::optional<int> bundle = std::nullopt, bool dynamicValid = false) {
  ParentReading r;
  r.pid = pid;
  r.identifier = std::move(id);
  r.running = running;
  r.bundle = bundle;
  r.dynamicValid = dynamicValid;
  return r;
}

std::string refusal(const ParentDecision& d) {
  const auto* r = std::get_if<ParentRefusal>(&d);
  return r ? r->line : "(accepted)";
}

TEST(ParentCheck, DecideRefusals) {
  const struct {
    ParentReading reading;
    std::string line;
  } cases[] = {
      {make(0, "com.google.Chrome", 0), "the host has no parent process"},
      {make(1, std::nullopt, -67063), "the host has no parent process"},
      {make(-5, std::nullopt, -67063), "the host has no parent process"},
      {make(300, std::nullopt, -67063), "its parent is not signed"},
      {make(300, "com.apple.Safari", 0), "its parent, com.apple.Safari, is not a browser the host serves"},
      {make(300, "com.google.Chrome", -67050),
       "its parent, com.google.Chrome, does not carry chrome's signature (-67050)"},
      {make(300, "com.google.Chrome", -67063),
       "its parent, com.google.Chrome, does not carry chrome's signature (-67063)"},
      {make(300, "com.brave.Browser", -67034, 0, false),
       "its parent, com.brave.Browser, does not carry brave's signature (-67034)"},
      {make(300, "com.brave.Browser", -67034, -67050, true),
       "its parent, com.brave.Browser, does not carry brave's signature (-67034)"},
      {make(300, "com.brave.Browser", -67034, std::nullopt, true),
       "its parent, com.brave.Browser, does not carry brave's signature (-67034)"},
      {make(300, "com.google.Chrome", 5),
       "its parent, com.google.Chrome, does not carry chrome's signature (5)"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(ParentCheck::decide(c.reading)), c.line);
}

TEST(ParentCheck, DecideAcceptances) {
  EXPECT_EQ(
      std::get<BrowserParent>(ParentCheck::decide(make(77, "com.microsoft.edgemac.Canary", 0))),
      (BrowserParent{"com.microsoft.edgemac.Canary", "UBF8T346G9", 77, BrowserParent::Checked::running}));
  EXPECT_EQ(std::get<BrowserParent>(ParentCheck::decide(make(78, "com.google.Chrome", -67034, 0, true))),
            (BrowserParent{"com.google.Chrome", "EQHXZ8M8AV", 78, BrowserParent::Checked::bundle}));
}

TEST(ParentCheck, CheckedRawValues) {
  EXPECT_EQ(BrowserParent::raw(BrowserParent::Checked::running), "running");
  EXPECT_EQ(BrowserParent::checkedFrom("bundle"), BrowserParent::Checked::bundle);
  EXPECT_EQ(BrowserParent::checkedFrom("Bundle"), std::nullopt);
}

TEST(ParentCheck, ReadingOfNoProcessKeepsThePid) {
  for (pid_t pid : {0, 1, -3}) {
    const auto r = ParentCheck::reading(pid);
    EXPECT_EQ(r, make(pid, std::nullopt, -67063)) << pid;
    EXPECT_EQ(refusal(ParentCheck::decide(r)), "the host has no parent process");
  }
}

TEST(ParentCheck, ProcessThatExitedIsNotSigned) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(refusal(ParentCheck::decide(ParentCheck::reading(child))), "its parent is not signed");
}

TEST(ParentCheck, SimulatedAppsAnswerFromTheDesktop) {
  using platform::Signature;
  const pid_t chrome = platform::kernelPidMax() + 10;
  const pid_t updated = chrome + 1;
  const pid_t impostor = chrome + 2;
  const pid_t stranger = chrome + 3;
  platform::setSimulatedIdentitySource([=](pid_t pid) -> std::optional<platform::SimulatedCode> {
    const Signature real{"com.google.Chrome", "EQHXZ8M8AV", true};
    if (pid == chrome) return platform::SimulatedCode{real, false, std::nullopt, "/Applications/Chrome"};
    if (pid == updated) return platform::SimulatedCode{real, true, real, "/Applications/Chrome"};
    if (pid == impostor) {
      return platform::SimulatedCode{Signature{"com.google.Chrome", "OTHERTEAM1", true}, false, std::nullopt,
                                     "/x"};
    }
    if (pid == stranger) {  // an unrelated program running where Chrome now sits on disk
      return platform::SimulatedCode{Signature{"com.evil", "EQHXZ8M8AV", true}, true, real,
                                     "/Applications/Chrome"};
    }
    return std::nullopt;
  });
  EXPECT_EQ(std::get<BrowserParent>(ParentCheck::decide(ParentCheck::reading(chrome))).checked,
            BrowserParent::Checked::running);
  EXPECT_EQ(std::get<BrowserParent>(ParentCheck::decide(ParentCheck::reading(updated))).checked,
            BrowserParent::Checked::bundle);
  EXPECT_EQ(refusal(ParentCheck::decide(ParentCheck::reading(impostor))),
            "its parent, com.google.Chrome, does not carry chrome's signature (-67050)");
  EXPECT_EQ(refusal(ParentCheck::decide(ParentCheck::reading(stranger))),
            "its parent, com.google.Chrome, does not carry chrome's signature (-67034)");
  EXPECT_EQ(refusal(ParentCheck::decide(ParentCheck::reading(chrome + 4))), "its parent is not signed");
  platform::setSimulatedIdentitySource(nullptr);
  EXPECT_EQ(refusal(ParentCheck::decide(ParentCheck::reading(chrome))), "its parent is not signed");
}

}  // namespace
}  // namespace vantle
