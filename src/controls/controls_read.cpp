// "ax.controls" and the shared steps of the control service: resolving an app, the default
// target, the numbered walk and the reference store.
#include <algorithm>
#include <random>

#include "controls/control_text.h"
#include "controls/controls.h"
#include "controls/live_controls_service.h"
#include "core/text.h"
#include "permissions/permissions.h"
#include "runtime/main_loop.h"

namespace vantle::controls {

namespace {

constexpr std::size_t kMaxRefs = 20000;
constexpr int kReadNodes = 6000;
constexpr int kAlertCandidates = 10;
constexpr auto kAlertSearch = std::chrono::seconds(3);
constexpr auto kWakePause = std::chrono::milliseconds(600);

void requireTrust(ControlsSystem& system) {
  Permissions::require(system.trusted() ? PermissionState::granted : PermissionState::denied);
}

Json answer(const std::string& error, const ControlProcess& process) {
  return {{"error", error}, {"app", process.name}};
}

// The pid a text names: digits only, a decimal 32-bit integer of at least 1.
std::optional<int32_t> pidOf(const std::string& text) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  int64_t pid = std::stoll(text);
  if (pid < 1 || pid > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(pid);
}

std::string withoutDotApp(std::string text) {
  if (text.size() >= 4 && text.compare(text.size() - 4, 4, ".app") == 0) text.resize(text.size() - 4);
  return text;
}

// The last path component with every ".app" in it removed.
std::string lastComponentBare(const std::string& text) {
  std::string last =
      text.substr(text.find_last_of('/') == std::string::npos ? 0 : text.find_last_of('/') + 1);
  for (auto at = last.find(".app"); at != std::string::npos; at = last.find(".app")) last.erase(at, 4);
  return last;
}

bool isAlertWindow(ControlNode& window) {
  FactsRead got = window.facts();
  const std::string subrole = got.facts ? got.facts->subrole : "";
  return subrole == "AXDialog" || subrole == "AXSystemDialog";
}

}  // namespace

LiveControlsService::LiveControlsService(std::shared_ptr<ControlsSystem> system, Clock clock,
                                         double readSeconds, std::string generation, Sleep sleep)
    : owned_(std::move(system)),
      system_(*owned_),
      clock_(std::move(clock)),
      readSeconds_(readSeconds),
      generation_(std::move(generation)),
      sleep_(std::move(sleep)) {}

std::unique_ptr<ControlsService> LiveControlsService::live(std::shared_ptr<ControlsSystem> system) {
  return std::make_unique<LiveControlsService>(
      std::move(system), [] { return std::chrono::steady_clock::now(); }, 8.0, defaultGeneration());
}

std::string LiveControlsService::defaultGeneration() {
  static constexpr std::string_view letters = "abcdefghijkmnpqrstuvwxyz";
  std::random_device random;
  std::uniform_int_distribution<std::size_t> pick(0, letters.size() - 1);
  std::string out;
  for (int i = 0; i < 6; ++i) out += letters[pick(random)];
  return out;
}

Awaitable<Json> LiveControlsService::read(ControlsReadArgs args) {
  const int maxLines = args.maxLines;
  requireTrust(system_);
  std::optional<ControlProcess> target;
  std::string kind = "app";
  if (args.app) {
    auto [process, refusal] = resolve(*args.app);
    if (refusal) co_return *refusal;
    target = process;
  } else {
    auto [process, found] = co_await defaultTarget();
    if (!process) co_return Json{{"error", "not_running"}, {"app", ""}};
    target = process;
    kind = found;
  }
  if (Controls::isPasswordAgent(*target)) co_return passwordAnswer(*target);

  auto [lines, status] = co_await walk(target->pid, maxLines, kReadNodes);
  switch (status) {
    case ControlStatus::ok: {
      keep(target->pid, lines);
      Json result = {{"app", target->object()},
                     {"kind", kind},
                     {"lines", lines.lines},
                     {"truncated", lines.truncated},
                     {"vantle", Controls::isVantle(*target, system_.ownPids())}};
      if (lines.passwordSheet) result["password"] = true;
      co_return result;
    }
    case ControlStatus::stale:
      co_return answer("not_running", *target);
    case ControlStatus::denied:
      co_return refusedOrPermission(answer("app_refused", *target));
    default:
      co_return answer("app_error", *target);
  }
}

std::pair<std::optional<ControlProcess>, std::optional<Json>> LiveControlsService::resolve(
    const std::string& app) {
  const std::string text = trimmed(app, false);
  if (auto pid = pidOf(text)) {
    if (auto process = system_.process(*pid)) return {process, std::nullopt};
    return {std::nullopt, Json{{"error", "not_running"}, {"app", text}}};
  }
  const auto processes = system_.processes();
  std::vector<ControlProcess> matches;
  auto collect = [&](auto rule) {
    for (const auto& p : processes) {
      if (rule(p)) matches.push_back(p);
    }
  };
  collect([&](const ControlProcess& p) { return p.bundleId == text; });
  if (matches.empty()) {
    const std::string bare = folded(withoutDotApp(text));
    collect([&](const ControlProcess& p) { return folded(p.name) == bare || folded(p.executable) == bare; });
  }
  if (matches.empty() && !text.empty() && text[0] == '/') {
    const std::string last = folded(lastComponentBare(text));
    collect([&](const ControlProcess& p) { return folded(p.executable) == last || folded(p.name) == last; });
  }
  if (matches.empty()) return {std::nullopt, Json{{"error", "not_running"}, {"app", text}}};
  if (matches.size() == 1) return {matches.front(), std::nullopt};
  if (auto front = system_.frontPid()) {
    for (const auto& m : matches) {
      if (m.pid == *front) return {m, std::nullopt};
    }
  }
  Json apps = Json::array();
  for (std::size_t i = 0; i < matches.size() && i < 20; ++i) apps.push_back(matches[i].object());
  return {std::nullopt, Json{{"error", "ambiguous"}, {"apps", apps}}};
}

Awaitable<std::pair<std::optional<ControlProcess>, std::string>> LiveControlsService::defaultTarget() {
  const auto processes = system_.processes();
  const auto owners = system_.windowOwners();
  auto running = [&processes](int32_t pid) -> std::optional<ControlProcess> {
    for (const auto& p : processes) {
      if (p.pid == pid) return p;
    }
    return std::nullopt;
  };
  std::vector<ControlProcess> candidates;
  std::vector<int32_t> seen;
  for (int32_t pid : owners) {
    if (std::find(seen.begin(), seen.end(), pid) != seen.end()) continue;
    seen.push_back(pid);
    auto process = running(pid);
    if (!process) process = system_.process(pid);
    if (!process || process->regular || Controls::shellAgents().count(process->bundleId)) continue;
    candidates.push_back(*process);
  }
  const auto deadline = clock_() + kAlertSearch;
  auto search = [this, candidates, deadline]() -> std::optional<ControlProcess> {
    for (std::size_t i = 0; i < candidates.size() && i < kAlertCandidates; ++i) {
      if (clock_() >= deadline) return std::nullopt;
      const ControlProcess& candidate = candidates[i];
      if (Controls::isPasswordAgent(candidate)) {
        if (system_.onScreen(candidate.pid)) return candidate;
        continue;
      }
      for (const auto& window : system_.application(candidate.pid)->windows()) {
        if (isAlertWindow(*window)) return candidate;
      }
    }
    return std::nullopt;
  };
  if (auto alert = co_await runtime::offload(std::move(search)))
    co_return std::pair(alert, std::string("alert"));
  auto front = system_.frontPid();
  if (!front) co_return std::pair(std::optional<ControlProcess>(), std::string("app"));
  auto process = running(*front);
  if (!process) process = system_.process(*front);
  co_return std::pair(process, std::string("app"));
}

Awaitable<std::pair<Lines, ControlStatus>> LiveControlsService::walk(int32_t pid, int maxLines,
                                                                     int maxNodes) {
  ControlNodePtr app = system_.application(pid);
  auto wake = [this, pid] { return system_.wake(pid); };
  if (co_await runtime::offload(std::move(wake))) co_await sleep_(kWakePause);
  const auto deadline = clock_() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                       std::chrono::duration<double>(readSeconds_));
  // The lines are written on the pool too, each with an empty reference where it has one; only
  // the numbering, which is this service's, is left for the main thread.
  auto run = [app, walk = ControlsWalk{maxLines, maxNodes, deadline, clock_}] {
    auto [read, status] = walk.run(*app);
    std::vector<std::pair<std::string, std::size_t>> lines;  // text, where its reference goes
    lines.reserve(read.entries.size());
    for (const auto& entry : read.entries) {
      const std::string indent(2 * static_cast<std::size_t>(entry.indent), ' ');
      if (!entry.node) {
        lines.emplace_back(indent + Controls::line(entry.facts, std::nullopt), 0);
        continue;
      }
      // The reference follows the word and a space (an actionable element always has a word).
      const std::size_t word = Controls::word(entry.facts).size();
      if (word == 0) {
        lines.emplace_back(indent, std::string::npos);
        continue;
      }
      lines.emplace_back(indent + Controls::line(entry.facts, std::string()), indent.size() + word + 1);
    }
    return std::tuple(std::move(read), status, std::move(lines));
  };
  auto [read, status, written] = co_await runtime::offload(std::move(run));

  Lines out;
  out.truncated = read.truncated;
  out.passwordSheet = read.passwordSheet;
  out.lines.reserve(written.size());
  for (std::size_t i = 0; i < read.entries.size(); ++i) {
    auto& entry = read.entries[i];
    auto& [text, at] = written[i];
    if (entry.node) {
      std::string ref = "c" + std::to_string(++counter_) + generation_;
      if (at == std::string::npos)
        text += Controls::line(entry.facts, ref);
      else
        text.insert(at, ref);
      SheetKind sheet = entry.inPasswordSheet     ? SheetKind::password
                        : entry.inUnfinishedSheet ? SheetKind::unfinished
                                                  : SheetKind::none;
      out.rows.push_back({std::move(ref), entry.node, std::move(entry.facts), sheet});
    }
    out.lines.push_back(std::move(text));
  }
  co_return std::pair(std::move(out), status);
}

void LiveControlsService::keep(int32_t pid, const Lines& lines) {
  for (const auto& ref : appRefs_[pid]) refs_.erase(ref);
  auto& own = appRefs_[pid];
  own.clear();
  for (const auto& row : lines.rows) {
    own.push_back(row.ref);
    refs_[row.ref] = {pid, row.node, row.facts, row.sheet};
  }
  std::erase(readOrder_, pid);
  readOrder_.push_back(pid);
  while (refs_.size() > kMaxRefs && readOrder_.size() >= 2) {
    const int32_t oldest = readOrder_.front();
    readOrder_.erase(readOrder_.begin());
    for (const auto& ref : appRefs_[oldest]) refs_.erase(ref);
    appRefs_.erase(oldest);
  }
}

Json LiveControlsService::passwordAnswer(const ControlProcess& process) {
  return answer(system_.onScreen(process.pid) ? "password" : "password_closed", process);
}

Json LiveControlsService::refusedOrPermission(Json answer) {
  auto error = answer.find("error");
  if (error != answer.end() && *error == "app_refused") requireTrust(system_);
  return answer;
}

}  // namespace vantle::controls
