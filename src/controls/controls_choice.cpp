// Choosing the control an action names (a reference, a find by role and name, or a menu path),
// the refusals that protect the user, and the stop check.
#include "controls/control_match.h"
#include "controls/controls.h"
#include "controls/live_controls_service.h"
#include "controls/menu_item.h"
#include "core/helper_failure.h"
#include "permissions/permissions.h"
#include "runtime/main_loop.h"

namespace vantle::controls {

namespace {

constexpr int kFindLines = 5000;
constexpr int kFindNodes = 15000;
constexpr std::size_t kMaxMatches = 20;

Json answer(const std::string& error, const ControlProcess& process) {
  return {{"error", error}, {"app", process.name}};
}

// Whether a row matches a find with `role` and `name`; `forSet` lets fields match and lets their
// placeholder stand in for a missing name.
bool matches(const ControlFacts& facts, const std::string& role, const std::string& name, bool forSet) {
  if (!role.empty()) {
    if (!roleFits(facts, role)) return false;
  } else if (forSet && !Controls::fieldRoles().count(facts.role) && facts.subrole != "AXSecureTextField") {
    return false;
  }
  if (name.empty()) return true;
  const std::string want = plainName(name);
  const std::string own = plainName(Controls::name(facts));
  if (!own.empty() && own == want) return true;
  if (!forSet) return false;
  const std::string shown = plainName(facts.placeholder);
  return !shown.empty() && shown == want;
}

}  // namespace

Awaitable<Pick> LiveControlsService::pick(const ControlTarget& target, bool forSet) {
  std::variant<Pick, ControlProcess> first = pickStart(target);
  if (auto* done = std::get_if<Pick>(&first)) co_return std::move(*done);
  const ControlProcess named = std::get<ControlProcess>(first);
  if (target.menu) co_return co_await pickByMenu(*target.menu, target.command, named);
  co_return co_await pickByFind(*target.find, named, forSet);
}

std::variant<Pick, ControlProcess> LiveControlsService::pickStart(const ControlTarget& target) {
  Permissions::require(system_.trusted() ? PermissionState::granted : PermissionState::denied);

  std::optional<ControlProcess> named;
  if (target.app) {
    auto [process, refusal] = resolve(*target.app);
    if (refusal) return Pick(*refusal);
    named = process;
  }
  if (target.ref) return pickByRef(*target.ref, named);
  if (!named) throw HelperFailure("bad_input", "Name the app.");
  if (Controls::isPasswordAgent(*named)) return Pick(passwordAnswer(*named));
  return *named;
}

Pick LiveControlsService::pickByRef(const std::string& ref, const std::optional<ControlProcess>& named) {
  auto stored = refs_.find(ref);
  if (stored == refs_.end()) return Json{{"error", "stale"}, {"ref", ref}};
  const Stored entry = stored->second;
  auto process = system_.process(entry.pid);
  if (!process) {
    for (const auto& p : system_.processes()) {
      if (p.pid == entry.pid) {
        process = p;
        break;
      }
    }
  }
  if (!process) return Json{{"error", "stale"}, {"ref", ref}};
  if (named && named->pid != entry.pid) throw HelperFailure("bad_input", "That ref is from another app.");
  return Found{*process, entry.node, entry.facts, entry.sheet};
}

Awaitable<Pick> LiveControlsService::pickByMenu(std::vector<std::string> path, bool command,
                                                const ControlProcess& process) {
  ControlNodePtr app = system_.application(process.pid);
  auto lookup = [app, path,
                 command]() -> std::pair<std::optional<std::pair<ControlNodePtr, ControlFacts>>, bool> {
    if (app->facts().status == ControlStatus::denied) return {std::nullopt, true};
    return {menuItem(*app, path, command), false};
  };
  auto [item, denied] = co_await runtime::offload(std::move(lookup));
  if (denied) co_return answer("app_refused", process);
  if (!item) co_return Json{{"error", "not_found"}, {"app", process.name}, {"menu", path}};
  co_return Found{process, item->first, item->second, SheetKind::none};
}

Awaitable<Pick> LiveControlsService::pickByFind(ControlFind find, const ControlProcess& process,
                                                bool forSet) {
  const std::string role = std::move(find.role);
  const std::string name = std::move(find.name);
  const int64_t nth = find.nth;
  if (role.empty() && name.empty())
    throw HelperFailure("bad_input", "Find a control by its role or its name.");

  auto [lines, status] = co_await walk(process.pid, kFindLines, kFindNodes);
  if (status == ControlStatus::denied) co_return answer("app_refused", process);
  if (status != ControlStatus::ok) co_return answer("not_running", process);
  keep(process.pid, lines);
  std::vector<const Row*> found;
  for (const auto& row : lines.rows) {
    if (matches(row.facts, role, name, forSet)) found.push_back(&row);
  }
  auto listed = [&found] {
    Json out = Json::array();
    for (std::size_t i = 0; i < found.size() && i < kMaxMatches; ++i)
      out.push_back(Controls::line(found[i]->facts, found[i]->ref));
    return out;
  };
  if (lines.truncated)
    co_return Json{{"error", "ambiguous"}, {"app", process.name}, {"truncated", true}, {"matches", listed()}};
  if (found.empty()) co_return answer("not_found", process);
  if (nth == 0 && found.size() > 1)
    co_return Json{{"error", "ambiguous"}, {"app", process.name}, {"matches", listed()}};
  if (nth > static_cast<int64_t>(found.size())) co_return answer("not_found", process);
  const Row& row = *found[nth == 0 ? 0 : static_cast<std::size_t>(nth - 1)];
  co_return Found{process, row.node, row.facts, row.sheet};
}

Awaitable<Pick> LiveControlsService::chosen(const ControlTarget& target, bool forSet, bool refuseSecure) {
  const int64_t epoch = stopEpoch_;
  Pick picked = co_await pick(target, forSet);
  if (auto* found = std::get_if<Found>(&picked)) {
    if (auto refusal = refused(found->process, found->facts, found->sheet, refuseSecure)) co_return *refusal;
    if (stopEpoch_ != epoch) co_return Json{{"error", "stopped"}};
  }
  co_return picked;
}

std::optional<Json> LiveControlsService::refused(const ControlProcess& process,
                                                 const std::optional<ControlFacts>& facts, SheetKind sheet,
                                                 bool forSet) {
  if (Controls::isVantle(process, system_.ownPids())) return answer("vantle", process);
  if (Controls::isPasswordAgent(process)) return passwordAnswer(process);
  if (sheet == SheetKind::unfinished) return answer("unfinished_sheet", process);
  if (sheet == SheetKind::password) return answer("password", process);
  if (forSet && facts && facts->subrole == "AXSecureTextField") return answer("secure_field", process);
  return std::nullopt;
}

}  // namespace vantle::controls
