/*
 * Each check of a simulated pid looks the app up in the desktop's state at that moment, so a
 * terminated app answers like an unknown pid.
 */
#include "platform/simulated_code.h"

#include "platform/code_signing.h"

namespace vantle::platform {

namespace {

Signature signatureOf(const SimSignature& s) {
  return Signature{s.identifier, s.team, s.developerId};
}

std::optional<SimulatedCode> simulatedCode(Desktop& desktop, pid_t pid) {
  auto state = desktop.state();
  const SimApp* app = state->app(static_cast<int32_t>(pid));
  if (app == nullptr || app->terminated) return std::nullopt;
  SimulatedCode code;
  if (app->signature) code.running = signatureOf(*app->signature);
  code.updatedOnDisk = app->updatedOnDisk;
  // The on-disk signature counts only with updatedOnDisk set; an updated app without one leaves
  // onDisk unset.
  if (app->updatedOnDisk && app->onDiskSignature) code.onDisk = signatureOf(*app->onDiskSignature);
  code.programPath = app->executable;
  return code;
}

}  // namespace

void useSimulatedCodeIdentities(Desktop& desktop) {
  setSimulatedIdentitySource([&desktop](pid_t pid) { return simulatedCode(desktop, pid); });
}

}  // namespace vantle::platform
