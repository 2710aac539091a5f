// One part of the simulated desktop that keeps state of its own beside the snapshot: it is the
// one owner of its state files, parses them in `onChange` and keeps what it derives from them
// (docs/platform.md, "Owners"). A facet is made by the desktop on first use
// (`Desktop::facet<F>()`) and lives as long as the desktop.
#pragma once

#include <set>
#include <string>

#include "platform/desktop_state.h"

namespace vantle::platform {

class DesktopFacet {
 public:
  virtual ~DesktopFacet() = default;

  // The state files this facet reads, by name ("apps.json").
  virtual std::set<std::string> files() const = 0;

  // Called once with the current state when the facet is made, and again with the new state
  // each time one of its files changed (was written with new contents, created or removed).
  // Runs under the desktop's lock, on whichever thread read the change: it must not call the
  // desktop back, and must be quick.
  virtual void onChange(const DesktopState& state) = 0;
};

}  // namespace vantle::platform
