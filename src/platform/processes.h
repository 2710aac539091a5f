// The system's process table as the helper asks it about one pid: whether the process exists and
// the name the system gives it. Simulated pids are answered from the desktop (a running app, or a
// process that is no app from "processes.json"); all others from the kernel. Safe for concurrent use.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/desktop.h"
#include "platform/desktop_facet.h"
#include "platform/published.h"

namespace vantle::platform {

// The longest process name answered, in bytes.
inline constexpr std::size_t kMaxProcessName = 64;

// The process name of `pid` ("" when it has none); none when no such process exists. A process
// that exists but may not be signalled still exists.
std::optional<std::string> processName(int32_t pid, Desktop& desktop);

// The name "processes.json" gives the simulated process `pid` ("" when its entry has none); none
// when the file lists no such process. Apps are not looked at.
std::optional<std::string> listedProcessName(int32_t pid, Desktop& desktop);

// The processes facet: the simulated processes that are no apps, from "processes.json" (an entry
// without a whole pid is skipped; a repeated pid keeps its first entry).
class ProcessesFacet final : public DesktopFacet {
 public:
  std::set<std::string> files() const override { return {"processes.json"}; }
  void onChange(const DesktopState& state) override;
  std::optional<std::string> name(int32_t pid) const;

 private:
  using Names = std::map<int32_t, std::string>;
  Published<std::shared_ptr<const Names>> names_{std::make_shared<const Names>()};
};

}  // namespace vantle::platform
