// "ax.press", "ax.set" and "ax.focus": the chosen control acted on, away from the main thread.
#include <algorithm>

#include "controls/control_text.h"
#include "controls/controls.h"
#include "controls/live_controls_service.h"
#include "core/text.h"
#include "runtime/main_loop.h"

namespace vantle::controls {

namespace {

Json answer(const std::string& error, const ControlProcess& process) {
  return {{"error", error}, {"app", process.name}};
}

Json notSupported(const std::string& reason, const ControlProcess& process, const ControlFacts& facts) {
  return {{"error", "not_supported"},
          {"reason", reason},
          {"app", process.name},
          {"control", Controls::line(facts, std::nullopt)}};
}

bool answered(ControlStatus status) {
  return status == ControlStatus::ok || status == ControlStatus::unanswered;
}

}  // namespace

Json LiveControlsService::failure(ControlStatus status, const ControlProcess& process) {
  switch (status) {
    case ControlStatus::unsupported:
      return {{"error", "not_supported"}, {"reason", "unsupported"}, {"app", process.name}};
    case ControlStatus::denied:
      return answer("app_refused", process);
    case ControlStatus::stale:
      return answer("stale", process);
    default:
      return answer("app_error", process);
  }
}

Json LiveControlsService::pressNow(const ControlProcess& process, ControlNode& node, ControlNode& app) {
  FactsRead got = node.facts();
  if (!got.facts) return failure(got.status, process);
  const ControlFacts& facts = *got.facts;
  if (!facts.enabled) return notSupported("dimmed", process, facts);
  if (Controls::opensMenu().count(facts.role)) return notSupported("opens_menu", process, facts);
  if (facts.role == "AXMenuItem" && folded(facts.title).find("paste") != std::string::npos) {
    // A paste into a password field is refused.
    if (ControlNodePtr focused = app.focusedElement()) {
      FactsRead target = focused->facts();
      if (target.facts && target.facts->subrole == "AXSecureTextField")
        return answer("secure_field", process);
    }
  }
  const std::vector<std::string> order = facts.role == "AXMenuItem"
                                             ? std::vector<std::string>{"AXPick", "AXPress"}
                                             : std::vector<std::string>{"AXPress", "AXPick", "AXConfirm"};
  const auto actions = node.actions();
  for (const auto& action : order) {
    if (std::find(actions.begin(), actions.end(), action) == actions.end()) continue;
    ControlStatus status = node.perform(action);
    if (!answered(status)) return failure(status, process);
    return {{"done", true},
            {"app", process.object()},
            {"pressed", Controls::line(facts, std::nullopt)},
            {"answered", status == ControlStatus::ok}};
  }
  return notSupported("not_pressable", process, facts);
}

Json LiveControlsService::setNow(const ControlProcess& process, ControlNode& node, const std::string& text) {
  FactsRead got = node.facts();
  if (!got.facts) return failure(got.status, process);
  const ControlFacts& facts = *got.facts;
  if (facts.subrole == "AXSecureTextField") return answer("secure_field", process);
  const bool field = Controls::fieldRoles().count(facts.role) > 0;
  if (!node.settable() && !field) return notSupported("not_settable", process, facts);
  ControlStatus status = node.set(text);
  if (status == ControlStatus::stale || status == ControlStatus::denied) return failure(status, process);
  if (!answered(status) && !field) return notSupported("not_settable", process, facts);
  FactsRead after = node.facts();
  const std::string shown = after.facts ? after.facts->value.value_or("") : "";
  return {{"done", answered(status)},
          {"app", process.object()},
          {"set", Controls::line(after.facts.value_or(facts), std::nullopt)},
          {"answered", status == ControlStatus::ok},
          {"took", collapsed(shown) == collapsed(text)}};
}

Json LiveControlsService::focusNow(const ControlProcess& process, ControlNode& node,
                                   const ControlFacts& picked) {
  ControlStatus status = node.focus();
  if (answered(status)) {
    FactsRead fresh = node.facts();
    return {{"done", true},
            {"app", process.object()},
            {"focused", Controls::line(fresh.facts.value_or(picked), std::nullopt)}};
  }
  if (status == ControlStatus::unsupported)
    return {{"error", "not_supported"}, {"reason", "not_focusable"}, {"app", process.name}};
  return failure(status, process);
}

Awaitable<Json> LiveControlsService::press(ControlTarget target) {
  Pick picked = co_await chosen(target, false, false);
  Json result;
  if (auto* found = std::get_if<Found>(&picked)) {
    ControlNodePtr app = system_.application(found->process.pid);
    auto body = [found = *found, app] { return pressNow(found.process, *found.node, *app); };
    result = co_await runtime::offload(std::move(body));
  } else {
    result = std::get<Json>(std::move(picked));
  }
  co_return refusedOrPermission(std::move(result));
}

Awaitable<Json> LiveControlsService::set(ControlSetArgs args) {
  const std::string text = std::move(args.text);
  Pick picked = co_await chosen(args.target, true, true);
  Json result;
  if (auto* found = std::get_if<Found>(&picked)) {
    auto body = [found = *found, text] { return setNow(found.process, *found.node, text); };
    result = co_await runtime::offload(std::move(body));
  } else {
    result = std::get<Json>(std::move(picked));
  }
  co_return refusedOrPermission(std::move(result));
}

Awaitable<Json> LiveControlsService::focus(ControlTarget target) {
  Pick picked = co_await chosen(target, true, true);
  Json result;
  if (auto* found = std::get_if<Found>(&picked)) {
    auto body = [found = *found] { return focusNow(found.process, *found.node, found.facts); };
    result = co_await runtime::offload(std::move(body));
  } else {
    result = std::get<Json>(std::move(picked));
  }
  co_return refusedOrPermission(std::move(result));
}

}  // namespace vantle::controls
