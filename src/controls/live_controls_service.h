// The helper's one control service: reads an app's controls as numbered lines ("ax.controls"),
// keeps the references those lines carry, chooses the control an action names (a reference, a
// find by role and name, or a menu path), presses, fills and focuses it, and opens apps and links
// in the background.
//
// All state (the reference store, the counters) lives on the main thread; the slow Accessibility
// work (the alert search, waking an app, the walks, the menu lookup and the action bodies) runs on
// the worker pool and is awaited, so two reads of one app may overlap: the one stored last holds
// the app's references.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <unordered_map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "controls/controls_service.h"
#include "controls/controls_system.h"
#include "controls/controls_walk.h"
#include "runtime/main_event.h"

namespace vantle::controls {

// The kind of sheet a control lies in.
enum class SheetKind { none, password, unfinished };

// One referenced line of a numbered walk.
struct Row {
  std::string ref;
  ControlNodePtr node;
  ControlFacts facts;
  SheetKind sheet = SheetKind::none;
};

// One numbered walk: the rendered lines and the rows that got references.
struct Lines {
  std::vector<std::string> lines;
  std::vector<Row> rows;
  bool truncated = false;
  bool passwordSheet = false;
};

// The chosen control of an action.
struct Found {
  ControlProcess process;
  ControlNodePtr node;
  ControlFacts facts;
  SheetKind sheet = SheetKind::none;
};

// A found control, or a finished answer (a refusal or a lookup outcome).
using Pick = std::variant<Found, Json>;

class LiveControlsService final : public ControlsService {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // Walks over `system`, timed by `clock` (called from worker threads too), each walk within
  // `readSeconds`; references end with `generation`. `sleep` is the pause after waking an app.
  LiveControlsService(std::shared_ptr<ControlsSystem> system, Clock clock, double readSeconds,
                      std::string generation, Sleep sleep = steadySleep(true));

  // The service as the helper builds it: the system clock, a read budget of 8 seconds and a fresh
  // generation.
  static std::unique_ptr<ControlsService> live(std::shared_ptr<ControlsSystem> system);

  // Six letters drawn from "abcdefghijkmnpqrstuvwxyz" with the system's random generator.
  static std::string defaultGeneration();

  Awaitable<Json> read(ControlsReadArgs args) override;
  Awaitable<Json> press(ControlTarget target) override;
  Awaitable<Json> set(ControlSetArgs args) override;
  Awaitable<Json> focus(ControlTarget target) override;
  Awaitable<Json> open(OpenArgs args) override;
  void stop() override { ++stopEpoch_; }

  // The shared steps, main thread only.
  // The process `app` names, or the answer that it names none or several.
  std::pair<std::optional<ControlProcess>, std::optional<Json>> resolve(const std::string& app);
  // An on-screen alert or password window of a background process, else the front app.
  Awaitable<std::pair<std::optional<ControlProcess>, std::string>> defaultTarget();
  // Wakes the app, walks it and numbers the actionable lines.
  Awaitable<std::pair<Lines, ControlStatus>> walk(int32_t pid, int maxLines, int maxNodes);
  // Stores the rows as the app's references, evicting the apps read longest ago above 20,000.
  void keep(int32_t pid, const Lines& lines);
  Json passwordAnswer(const ControlProcess& process);
  // Throws "os_permission" for an "app_refused" answer once trust is gone; else the answer.
  Json refusedOrPermission(Json answer);

  // The target choice.
  Awaitable<Pick> pick(const ControlTarget& target, bool forSet);
  Awaitable<Pick> chosen(const ControlTarget& target, bool forSet, bool refuseSecure);
  std::optional<Json> refused(const ControlProcess& process, const std::optional<ControlFacts>& facts,
                              SheetKind sheet, bool forSet);

  // The action bodies; they block on the other app, so they run on the worker pool.
  static Json pressNow(const ControlProcess& process, ControlNode& node, ControlNode& app);
  static Json setNow(const ControlProcess& process, ControlNode& node, const std::string& text);
  static Json focusNow(const ControlProcess& process, ControlNode& node, const ControlFacts& picked);
  static Json failure(ControlStatus status, const ControlProcess& process);

  // For tests: how many references are stored, and for which apps in read order.
  std::size_t storedRefs() const { return refs_.size(); }
  const std::vector<int32_t>& readOrder() const { return readOrder_; }

 private:
  struct Stored {
    int32_t pid = 0;
    ControlNodePtr node;
    ControlFacts facts;
    SheetKind sheet = SheetKind::none;
  };

  // The checks before any Accessibility call: a finished pick, or the named app of a find or menu.
  std::variant<Pick, ControlProcess> pickStart(const ControlTarget& target);
  Pick pickByRef(const std::string& ref, const std::optional<ControlProcess>& named);
  Awaitable<Pick> pickByMenu(std::vector<std::string> path, bool command, const ControlProcess& process);
  Awaitable<Pick> pickByFind(ControlFind find, const ControlProcess& process, bool forSet);

  std::shared_ptr<ControlsSystem> owned_;
  ControlsSystem& system_;
  Clock clock_;
  double readSeconds_;
  std::string generation_;
  Sleep sleep_;
  std::unordered_map<std::string, Stored> refs_;
  std::map<int32_t, std::vector<std::string>> appRefs_;
  std::vector<int32_t> readOrder_;
  int64_t counter_ = 0;
  int64_t stopEpoch_ = 0;
};

}  // namespace vantle::controls
