// `ControlsSystem` over the simulated Mac: trust, the workspace's running apps, the window list,
// application elements, waking an app's accessibility, finding apps by location, identifier or
// name, and opening apps and links in the background. Stateless; safe for concurrent use.
#pragma once

#include <optional>
#include <string>

#include "controls/controls_system.h"
#include "platform/desktop.h"
#include "platform/workspace.h"

namespace vantle {

class ControlsMac final : public ControlsSystem {
 public:
  // Over `desktop`, which must outlive it.
  explicit ControlsMac(platform::Desktop& desktop) : desktop_(desktop) {}

  // The process of a running app.
  static ControlProcess process(const platform::RunningApplication& app);
  // The first app bundle named `name` (without ".app", folded) in the standard folders.
  std::optional<std::string> byName(const std::string& name);

  bool trusted() override;
  std::vector<ControlProcess> processes() override;
  std::optional<ControlProcess> process(int32_t pid) override;
  std::optional<int32_t> frontPid() override;
  std::vector<int32_t> windowOwners() override;
  bool onScreen(int32_t pid) override;
  ControlNodePtr application(int32_t pid) override;
  bool wake(int32_t pid) override;
  std::set<int32_t> ownPids() override;
  std::optional<std::string> appURL(const std::string& app) override;
  std::string bundleId(const std::string& location) override;
  std::optional<std::string> handler(const std::string& link) override;
  Awaitable<std::optional<int32_t>> openApp(std::string location) override;
  Awaitable<std::optional<int32_t>> openURL(std::string link, std::string location) override;

 private:
  Awaitable<std::optional<int32_t>> opened(std::optional<std::string> link, std::string location);

  platform::Desktop& desktop_;
};

}  // namespace vantle
