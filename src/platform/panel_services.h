// The panels facet of the simulated desktop ("panels.json"): the open-and-save panel service
// processes that draw an app's folder window. Each entry is a process of its own (a pid apart from
// the app's) that works for one app and serves one sheet of it: it runs while that sheet is shown.
// Keys posted to it drive the sheet: Command-Shift-G opens the go-to-folder field, Return goes to
// the folder typed there when it is a folder of the real file system, shows its name and closes
// the field. Safe for concurrent use.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "platform/desktop_facet.h"
#include "platform/published.h"

namespace vantle::platform {

struct PanelEntry {
  int32_t pid = 0;    // the panel service's process
  int32_t app = 0;    // the app it works for (its responsible process)
  std::string sheet;  // the element id of the sheet it draws; "" runs it always
  std::string field;  // the element id of the go-to-folder field (hidden until Command-Shift-G)
  std::string shows;  // the element id whose value names the folder the panel shows
};

class PanelsFacet final : public DesktopFacet {
 public:
  std::set<std::string> files() const override { return {"panels.json"}; }
  void onChange(const DesktopState& state) override;
  std::vector<PanelEntry> entries() const { return entries_.current(); }

 private:
  Published<std::vector<PanelEntry>> entries_;
};

// The pids of the panel services working for `app` now: those whose sheet is shown. Blocks for
// the sheet reads.
std::set<int32_t> panelServices(Desktop& desktop, int32_t app);

// Posts one press of the key named `key` ("Command-Shift-G" or "Return") to the process `pid`:
// logs a "key" effect and, when `pid` is a panel service, drives its sheet.
void postKeyTo(Desktop& desktop, int32_t pid, const std::string& key);

}  // namespace vantle::platform
