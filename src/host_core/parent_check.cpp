/*
 * Gathers code-signing facts about a process into a ParentReading, then decides from that reading
 * alone whether it is a served browser. reading() stops at the first fact it cannot get and leaves
 * the rest at defaults that decide() refuses. live() applies reading() to the parent process.
 */
#include "host_core/parent_check.h"

#include <unistd.h>

#include "host_core/browser_host_policy.h"
#include "host_core/code_identity.h"

namespace vantle {

namespace {
constexpr std::int32_t kStaticCodeChanged = platform::SignStatus::staticCodeChanged;
}  // namespace

// checkedFrom() reverses this, so both must use the same words.
std::string_view BrowserParent::raw(Checked checked) {
  return checked == Checked::running ? "running" : "bundle";
}

std::optional<BrowserParent::Checked> BrowserParent::checkedFrom(std::string_view raw) {
  if (raw == "running") return Checked::running;
  if (raw == "bundle") return Checked::bundle;
  return std::nullopt;
}

ParentReading ParentCheck::reading(pid_t pid) {
  ParentReading r;
  r.pid = pid;
  if (pid <= 1) return r;
  const auto code = CodeIdentity::guest(pid);
  if (!code) return r;
  const auto onDisk = platform::staticCode(*code);
  if (!onDisk) return r;
  r.identifier = CodeIdentity::identifier(*onDisk);
  if (!r.identifier) return r;
  const auto row = BrowserHostPolicy::signer(*r.identifier);
  if (!row) return r;
  const auto requirement =
      CodeIdentity::requirement(BrowserHostPolicy::requirement(*r.identifier, row->team));
  // `running` still holds its non-zero default here, so decide() refuses.
  if (!requirement) return r;
  const std::int32_t s = platform::checkValidity(*code, *requirement);
  r.running = s;
  // Only this status leads to the two further checks; any other non-zero status is final.
  if (s == kStaticCodeChanged) {
    r.bundle = platform::checkValidity(*onDisk, *requirement);
    r.dynamicValid = CodeIdentity::dynamicallyValid(*code);
  }
  return r;
}

ParentDecision ParentCheck::decide(const ParentReading& r) {
  if (r.pid < 2) return ParentRefusal{"the host has no parent process"};
  if (!r.identifier) return ParentRefusal{"its parent is not signed"};
  const auto row = BrowserHostPolicy::signer(*r.identifier);
  if (!row) return ParentRefusal{"its parent, " + *r.identifier + ", is not a browser the host serves"};
  if (r.running == 0) return BrowserParent{*r.identifier, row->team, r.pid, BrowserParent::Checked::running};
  // A changed program on disk is accepted only if the disk copy meets the same requirement and the
  // running code is still dynamically valid.
  if (r.running == kStaticCodeChanged && r.bundle == 0 && r.dynamicValid) {
    return BrowserParent{*r.identifier, row->team, r.pid, BrowserParent::Checked::bundle};
  }
  return ParentRefusal{"its parent, " + *r.identifier + ", does not carry " + row->kind + "'s signature (" +
                       std::to_string(r.running) + ")"};
}

ParentReading ParentCheck::live() {
  const pid_t p = ::getppid();
  ParentReading r = reading(p);
  // A parent that exits during the reading could have its pid reused by another process. The
  // changed parent pid reveals the exit, and pid 1 makes decide() refuse.
  if (::getppid() != p) {
    ParentReading empty;
    empty.pid = 1;
    return empty;
  }
  return r;
}

}  // namespace vantle
