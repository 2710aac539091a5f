#include "mac_helper/chrome_signature.h"

#include <variant>

#include "host_core/browser_host_policy.h"
#include "host_core/code_identity.h"
#include "host_core/parent_check.h"
#include "platform/code_signing.h"

namespace vantle {
namespace {

constexpr const char* kChrome = "com.google.Chrome";

// Google's Chrome by the host's check: accepted as a browser, and exactly Chrome (the check also
// accepts Chrome's other channels and other browsers).
bool signedChrome(int32_t pid) {
  const auto decision = ParentCheck::decide(ParentCheck::reading(pid));
  const auto* accepted = std::get_if<BrowserParent>(&decision);
  return accepted != nullptr && accepted->pid == pid && accepted->bundleId == kChrome;
}

// The program file on disk, checked against Chrome's requirement; not the running process.
std::optional<std::string> chromeProgram(int32_t pid) {
  const auto code = CodeIdentity::guest(pid);
  if (!code || code->programPath.empty()) return std::nullopt;
  const auto row = BrowserHostPolicy::signer(kChrome);
  if (!row) return std::nullopt;
  const auto requirement = CodeIdentity::requirement(BrowserHostPolicy::requirement(kChrome, row->team));
  if (!requirement) return std::nullopt;
  const auto file = platform::staticCodeAtPath(code->programPath);
  if (!file || platform::checkValidity(*file, *requirement) != platform::SignStatus::ok) return std::nullopt;
  return code->programPath;
}

}  // namespace

ChromeSignature liveChromeSignature() {
  return {signedChrome, chromeProgram};
}

}  // namespace vantle
