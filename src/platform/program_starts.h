// The programs facet of the simulated desktop ("programs.json"): what starting a real program
// changes on the simulated desktop, as a browser's program started with a page opens a window in
// the running browser. Each entry names a program file (and optionally its exact arguments) and
// the changes, in the form of element reactions, applied to one simulated app when it starts.
// The changes go to the Accessibility overlay, so what the helper set earlier holds. Safe for
// concurrent use.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "platform/desktop_facet.h"
#include "platform/published.h"

namespace vantle::platform {

struct ProgramEntry {
  std::string path;                                   // the program file, as started
  std::optional<std::vector<std::string>> arguments;  // when set, only a start with exactly these
  int32_t pid = 0;                                    // the simulated app the changes apply to
  Json changes = Json::array();  // reaction changes: {"show"}, {"hide"}, {"set", "target"}
};

class ProgramStartsFacet final : public DesktopFacet {
 public:
  std::set<std::string> files() const override { return {"programs.json"}; }
  void onChange(const DesktopState& state) override;
  // The entries that match a start of `path` with `arguments`, in file order.
  std::vector<ProgramEntry> matching(const std::string& path, const std::vector<std::string>& arguments) const;

 private:
  using Entries = std::vector<ProgramEntry>;
  Published<std::shared_ptr<const Entries>> entries_{std::make_shared<const Entries>()};
};

// Tells the desktop that `path` was started with `arguments` (pid none: it failed): logs a
// "start" effect and, for a started program, applies the changes of every matching entry.
void programStarted(Desktop& desktop, const std::string& path, const std::vector<std::string>& arguments,
                    std::optional<pid_t> pid);

}  // namespace vantle::platform
