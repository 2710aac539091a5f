/*
 * Remembers the parent that last passed, so the caller facts are gathered again only after a
 * change or a failure.
 */
#include "bridge/bridge_gate.h"

#include "core/helper_failure.h"

namespace vantle::bridge {

void BridgeGate::check() {
  pid_t parent = setup_.parent();
  if (verified_ && parent >= 2 && parent == *verified_) return;
  verified_.reset();
  CallerFacts facts = setup_.caller();
  // The facts must describe the parent read above, as it can change between the two reads.
  if (facts.parent == parent && parent >= 2 && facts.parentIsVantle && facts.parentSession &&
      facts.parentPipes) {
    verified_ = parent;
    return;
  }
  throw HelperFailure("unavailable", "The browser bridge runs only for the Vantle app that started it.");
}

}  // namespace vantle::bridge
