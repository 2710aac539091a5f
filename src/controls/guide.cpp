#include "controls/guide.h"

#include <unistd.h>

#include <chrono>
#include <variant>

#include "controls/accessibility.h"
#include "controls/control_match.h"
#include "core/helper_failure.h"
#include "core/text.h"
#include "platform/biometry.h"
#include "platform/privacy.h"
#include "platform/window_info.h"
#include "platform/workspace.h"
#include "runtime/main_loop.h"

namespace vantle::Guide {

namespace {

using platform::AXElementPtr;
using Steady = std::chrono::steady_clock;

constexpr double kTimeout = 0.15;
constexpr auto kSearchTime = std::chrono::milliseconds(400);
constexpr auto kSheetTime = std::chrono::milliseconds(200);
constexpr std::size_t kMaxElements = 4000;
constexpr std::size_t kMaxChildren = 400;
constexpr int kSheetSteps = 8;
constexpr std::size_t kMaxOwner = 200;

const std::set<std::string>& authOwners() {
  static const std::set<std::string> owners = {"coreautha", "SecurityAgent",
                                               "LocalAuthenticationRemoteService", "UIAgent"};
  return owners;
}

std::optional<double> numberAt(const Json& map, const char* key) {
  auto it = map.find(key);
  if (it == map.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

// An attribute as a string, not cut; "" when unreadable or no string.
std::string string(const platform::AXElement& element, const char* attribute) {
  auto value = Accessibility::value(element, attribute);
  const std::string* text = value ? value->as<std::string>() : nullptr;
  return text ? *text : "";
}

AXElementPtr elementAt(const platform::AXElement& element, const char* attribute) {
  auto value = Accessibility::value(element, attribute);
  const AXElementPtr* found = value ? value->as<AXElementPtr>() : nullptr;
  if (found == nullptr || !*found) return nullptr;
  (*found)->setMessagingTimeout(kTimeout);
  return *found;
}

Json rect(const platform::AXRect& r) {
  return {{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}};
}

bool matches(const platform::AXElement& element, const Want& want) {
  if (want.role && string(element, "AXRole") != *want.role) return false;
  if (want.identifier && string(element, "AXIdentifier") != *want.identifier) return false;
  if (want.title) {
    const std::string plain = controls::plainName(*want.title);
    if (plain.empty()) return false;
    if (controls::plainName(string(element, "AXTitle")) != plain &&
        controls::plainName(string(element, "AXDescription")) != plain)
      return false;
  }
  return true;
}

// The nearest sheet above the element, at most eight steps up, while before the deadline.
AXElementPtr sheetAbove(const AXElementPtr& element, Steady::time_point deadline) {
  AXElementPtr at = element;
  for (int step = 0; step < kSheetSteps && Steady::now() < deadline; ++step) {
    at = elementAt(*at, "AXParent");
    if (!at) return nullptr;
    const std::string role = string(*at, "AXRole");
    if (role == "AXWindow" || role == "AXApplication") return nullptr;
    if (role == "AXSheet") return at;
  }
  return nullptr;
}

AXElementPtr breadthFirst(const AXElementPtr& app, const Want& want, Steady::time_point deadline) {
  std::vector<AXElementPtr> queue = Accessibility::elements(*app, "AXWindows");
  for (std::size_t taken = 0; taken < queue.size() && taken < kMaxElements; ++taken) {
    if (Steady::now() >= deadline) return nullptr;
    AXElementPtr element = queue[taken];
    element->setMessagingTimeout(kTimeout);
    // Web content is never entered.
    if (string(*element, "AXRole") == "AXWebArea") continue;
    if (matches(*element, want)) return element;
    auto children = Accessibility::elements(*element, "AXChildren");
    if (children.size() > kMaxChildren) children.resize(kMaxChildren);
    queue.insert(queue.end(), children.begin(), children.end());
  }
  return nullptr;
}

Json foundAnswer(int32_t pid, const AXElementPtr& element) {
  Json answer = {
      {"trusted", true}, {"found", true}, {"pid", pid}, {"frame", rect(Accessibility::frame(*element))}};
  auto value = Accessibility::value(*element, "AXValue");
  if (value && value->as<double>()) answer["value"] = *value->as<double>();
  if (AXElementPtr window = elementAt(*element, "AXWindow")) {
    answer["window"] = rect(Accessibility::frame(*window));
    answer["windowTitle"] = std::string(firstCharacters(string(*window, "AXTitle"), kMaxOwner));
  }
  if (AXElementPtr sheet = sheetAbove(element, Steady::now() + kSheetTime))
    answer["sheet"] = rect(Accessibility::frame(*sheet));
  return answer;
}

class LiveGuide final : public GuideService {
 public:
  explicit LiveGuide(platform::Desktop& desktop) : desktop_(desktop) {}

  Json windows() override { return Guide::windows(platform::onScreenWindowInfo(desktop_), desktop_); }

  bool touchId() override { return Guide::touchId(desktop_); }

  Awaitable<Json> find(GuideFindArgs args) override {
    std::variant<Json, Search> start = begin(args);
    if (auto* answer = std::get_if<Json>(&start)) co_return std::move(*answer);
    auto work = [&desktop = desktop_, search = std::get<Search>(start), kept = kept_] {
      return Guide::search(desktop, search.pid, search.want, search.reveal, kept);
    };
    auto [answer, kept] = co_await runtime::offload(std::move(work));
    kept_ = std::move(kept);
    co_return answer;
  }

 private:
  struct Search {
    int32_t pid = 0;
    Want want;
    bool reveal = false;
  };

  // The steps before the search: the arguments, the trust and the app; an answer, or the search.
  std::variant<Json, Search> begin(const GuideFindArgs& args) {
    const std::string& app = args.app;
    Want want{args.identifier, args.title, args.role};
    if (!platform::accessibilityTrusted(desktop_)) return Json{{"trusted", false}};
    for (const auto& running : platform::runningApplications(desktop_)) {
      if (running.bundleId == app && !running.terminated)
        return Search{running.pid, want, args.reveal};
    }
    return Json{{"trusted", true}, {"error", "not_running"}};
  }

  platform::Desktop& desktop_;
  std::optional<Kept> kept_;  // main thread only
};

}  // namespace

Json windowRows(const std::vector<Json>& list, platform::Desktop& desktop,
                std::map<int32_t, std::string>& bundleIds) {
  Json rows = Json::array();
  for (std::size_t z = 0; z < list.size(); ++z) {
    const Json& window = list[z];
    if (!window.is_object()) continue;
    auto ownerValue = window.find("kCGWindowOwnerName");
    std::string owner =
        ownerValue != window.end() && ownerValue->is_string() ? ownerValue->get<std::string>() : "";
    owner = std::string(firstCharacters(owner, kMaxOwner));
    if (rows.size() >= kMaxWindows) break;
    auto pid = numberAt(window, "kCGWindowOwnerPID");
    auto layer = numberAt(window, "kCGWindowLayer");
    if (!pid || !layer || *layer < 0) continue;
    if (*layer >= 1000 && !authOwners().count(owner)) continue;
    auto bounds = window.find("kCGWindowBounds");
    if (bounds == window.end() || !bounds->is_object()) continue;
    auto x = numberAt(*bounds, "X"), y = numberAt(*bounds, "Y");
    auto width = numberAt(*bounds, "Width"), height = numberAt(*bounds, "Height");
    if (!x || !y || !width || !height || !(*width > 0) || !(*height > 0)) continue;
    if (auto alpha = numberAt(window, "kCGWindowAlpha"); alpha && !(*alpha > 0)) continue;
    const auto ownerPid = static_cast<int32_t>(*pid);
    auto known = bundleIds.find(ownerPid);
    if (known == bundleIds.end()) {
      auto app = platform::runningApplication(ownerPid, desktop);
      known = bundleIds.emplace(ownerPid, app ? app->bundleId : "").first;
    }
    rows.push_back({{"z", z},
                    {"pid", ownerPid},
                    {"bundleId", known->second},
                    {"owner", owner},
                    {"layer", static_cast<int64_t>(*layer)},
                    {"x", *x},
                    {"y", *y},
                    {"width", *width},
                    {"height", *height},
                    {"number", static_cast<int64_t>(numberAt(window, "kCGWindowNumber").value_or(0))}});
  }
  return rows;
}

Json windows(const std::optional<std::vector<Json>>& list, platform::Desktop& desktop) {
  Json answer = {{"trusted", platform::accessibilityTrusted(desktop)},
                 {"own", static_cast<int32_t>(::getppid())}};
  if (!list) {
    answer["error"] = "no_list";
    return answer;
  }
  std::map<int32_t, std::string> bundleIds;
  answer["windows"] = windowRows(*list, desktop, bundleIds);
  return answer;
}

bool touchId(platform::Desktop& desktop) {
  auto found = platform::biometry(desktop);
  return found.canEvaluate && found.type == platform::BiometryType::touchId;
}

std::pair<Json, std::optional<Kept>> search(platform::Desktop& desktop, int32_t pid, const Want& want,
                                            bool reveal, std::optional<Kept> kept) {
  AXElementPtr app = platform::AXElement::application(desktop, pid);
  app->setMessagingTimeout(kTimeout);
  const auto deadline = Steady::now() + kSearchTime;
  AXElementPtr found;
  if (kept && kept->pid == pid && kept->want == want) {
    kept->element->setMessagingTimeout(kTimeout);
    if (matches(*kept->element, want) && Accessibility::frame(*kept->element).width > 0)
      found = kept->element;
  }
  if (!found) {
    kept.reset();
    found = breadthFirst(app, want, deadline);
    if (!found) return {Json{{"trusted", true}, {"found", false}}, std::nullopt};
  }
  kept = Kept{pid, want, found};
  if (reveal) found->performAction("AXScrollToVisible");
  return {foundAnswer(pid, found), kept};
}

std::unique_ptr<GuideService> liveService(platform::Desktop& desktop) {
  return std::make_unique<LiveGuide>(desktop);
}

}  // namespace vantle::Guide
