/*
 * Covers the rules that decide which browser extension and which browser may talk to the host, and
 * where the two sides meet. An origin is first read for a well-formed extension id and then
 * checked against the built-in list. A browser's bundle id leads to its kind and signing team, and
 * an identifier and a team are put into a code requirement. The socket path is taken from the home
 * directory, with a second directory as the fallback when the first path is too long.
 */
#include "host_core/browser_host_policy.h"

#include <gtest/gtest.h>

#include "build_settings.h"

namespace vantle {
namespace {

std::string accepted() {
  return std::string(settings::extensionIds[0]);
}

TEST(BrowserHostPolicy, OriginTable) {
  const std::string id = accepted();
  std::string upper = id;
  // An otherwise accepted id with one capital letter must be refused.
  upper[0] = 'B';
  std::string withQ = id;
  // Extension ids use only the letters a to p, so a q makes the id malformed.
  withQ[5] = 'q';
  // Well formed but not in the list: extensionID returns it while allows refuses it, which is why
  // the table has two answers per origin.
  const std::string notListed(32, 'a');
  const struct {
    std::string origin;
    bool allowed;
    bool hasID;
  } cases[] = {
      {"chrome-extension://" + id + "/", true, true},
      {"chrome-extension://" + id, false, false},
      {"chrome-extension://" + upper + "/", false, false},
      {"chrome-extension://" + withQ + "/", false, false},
      {"chrome-extension://" + id.substr(1) + "/", false, false},
      {"chrome-extension://" + id + "a/", false, false},
      {"chrome-extension://", false, false},
      {"chrome-extension:///", false, false},
      {"moz-extension://" + id + "/", false, false},
      {"chrome-extension://" + notListed + "/", false, true},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BrowserHostPolicy::allows(c.origin), c.allowed) << c.origin;
    EXPECT_EQ(BrowserHostPolicy::extensionID(c.origin).has_value(), c.hasID) << c.origin;
  }
  EXPECT_EQ(BrowserHostPolicy::extensionID("chrome-extension://" + id + "/"), id);
}

// Release channels have bundle ids of their own, and the lookup takes only listed ones: the Edge
// id ending in .Canary is found and the one ending in .beta is not.
TEST(BrowserHostPolicy, SignerRows) {
  EXPECT_EQ(BrowserHostPolicy::signer("com.google.Chrome.canary")->kind, "chrome");
  EXPECT_EQ(BrowserHostPolicy::signer("com.microsoft.edgemac.Canary")->team, "UBF8T346G9");
  EXPECT_EQ(BrowserHostPolicy::signer("company.thebrowser.Browser")->kind, "arc");
  EXPECT_EQ(BrowserHostPolicy::signer("com.brave.Browser.nightly")->team, "KL8N8XSYF4");
  EXPECT_FALSE(BrowserHostPolicy::signer("com.microsoft.edgemac.beta"));
  EXPECT_FALSE(BrowserHostPolicy::signer("com.apple.Safari"));
  EXPECT_FALSE(BrowserHostPolicy::signer(""));
  EXPECT_EQ(BrowserHostPolicy::browsers().size(), 4u);
}

// The identifier is quoted and the team is not. The text is compared whole because
// Requirement::compile accepts only this form, so a changed space or comment here would stop it
// compiling.
TEST(BrowserHostPolicy, RequirementTextByteForByte) {
  EXPECT_EQ(
      BrowserHostPolicy::requirement("com.google.Chrome", "EQHXZ8M8AV"),
      "identifier \"com.google.Chrome\" and anchor apple generic and certificate "
      "1[field.1.2.840.113635.100.6.2.6] /* exists */ and certificate leaf[field.1.2.840.113635.100.6.1.13] "
      "/* exists */ and certificate leaf[subject.OU] = EQHXZ8M8AV");
}

TEST(BrowserHostPolicy, SocketPathCandidates) {
  const std::string suffix = "/Library/Application Support/Vantle/r/b.sock";  // 44 bytes
  // A slash at the end of the home directory is dropped, so the path has no double slash.
  EXPECT_EQ(BrowserHostPolicy::socketPath("/home/u/", std::nullopt), "/home/u" + suffix);
  EXPECT_EQ(BrowserHostPolicy::socketPath("/home/u", std::nullopt), "/home/u" + suffix);

  const std::string home59 = "/" + std::string(58, 'h');  // 59 + 44 = 103 bytes: fits
  EXPECT_EQ(BrowserHostPolicy::socketPath(home59, std::nullopt), home59 + suffix);
  const std::string home60 = "/" + std::string(59, 'h');  // 104 bytes: falls back
  EXPECT_EQ(BrowserHostPolicy::socketPath(home60, "/run/user/7"), "/run/user/7/vantle-b.sock");
  EXPECT_EQ(BrowserHostPolicy::socketPath(home60, "/run/user/7/"), "/run/user/7/vantle-b.sock");
  // The fallback must be an absolute path; with neither directory usable there is no socket path
  // at all.
  EXPECT_EQ(BrowserHostPolicy::socketPath(home60, "relative/tmp"), std::nullopt);
  EXPECT_EQ(BrowserHostPolicy::socketPath(home60, std::nullopt), std::nullopt);
  const std::string tmp90 = "/" + std::string(89, 't');  // 90 + 1 + 13 = 104 bytes
  // The fallback has the same limit: 90 + 14 = 104 bytes is refused, while 89 + 14 = 103 below is
  // accepted.
  EXPECT_EQ(BrowserHostPolicy::socketPath(home60, tmp90), std::nullopt);
  const std::string tmp89 = "/" + std::string(88, 't');
  EXPECT_EQ(BrowserHostPolicy::socketPath(home60, tmp89), tmp89 + "/vantle-b.sock");
}

}  // namespace
}  // namespace vantle
