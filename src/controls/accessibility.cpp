#include "controls/accessibility.h"

#include <chrono>

#include "core/helper_failure.h"
#include "core/text.h"
#include "permissions/permissions.h"
#include "platform/privacy.h"
#include "runtime/main_loop.h"

namespace vantle::Accessibility {

namespace {

using platform::AXError;
using platform::AXList;
using platform::AXValue;

constexpr int kMaxDepth = 40;  // depths 0 to 39 are visited
constexpr std::size_t kMaxMenuChildren = 2000;
constexpr std::size_t kMaxMenuVisited = 10000;
constexpr int kMenuBarReads = 20;

void requireTrust(platform::Desktop& desktop) {
  Permissions::require(platform::accessibilityTrusted(desktop) ? PermissionState::granted
                                                               : PermissionState::denied);
}

bool visitedBefore(std::vector<AXElementPtr>& visited, const AXElementPtr& element) {
  for (const auto& seen : visited) {
    if (seen->equals(*element)) return true;
  }
  visited.push_back(element);
  return false;
}

// The pre-order walk of "ax.tree".
class TreeWalk {
 public:
  explicit TreeWalk(std::size_t maxNodes) : maxNodes_(maxNodes) {}

  void walk(const AXElementPtr& element, int depth) {
    if (nodes_.size() >= maxNodes_ || depth >= kMaxDepth) return;
    if (visitedBefore(visited_, element)) return;
    platform::AXRect rect = frame(*element);
    std::string role = text(*element, "AXRole");
    std::string subrole = text(*element, "AXSubrole");
    std::string title = text(*element, "AXTitle");
    // A secure text field's value is never read.
    std::string value = subrole == "AXSecureTextField" ? "" : text(*element, "AXValue");
    nodes_.push_back({{"role", role},
                      {"title", title},
                      {"value", value},
                      {"x", rect.x},
                      {"y", rect.y},
                      {"width", rect.width},
                      {"height", rect.height},
                      {"depth", depth}});
    auto children = elements(*element, "AXChildren");
    if (children.size() > maxNodes_) children.resize(maxNodes_);
    for (const auto& child : children) walk(child, depth + 1);
  }

  Json nodes() { return std::move(nodes_); }

 private:
  std::size_t maxNodes_;
  Json nodes_ = Json::array();
  std::vector<AXElementPtr> visited_;
};

std::string shortcut(int64_t modifiers, const std::string& key) {
  if (key.empty()) return "";
  std::string out;
  auto add = [&out](const std::string& word) { out += (out.empty() ? "" : "+") + word; };
  if (!(modifiers & 8)) add("cmd");
  if (modifiers & 1) add("shift");
  if (modifiers & 2) add("alt");
  if (modifiers & 4) add("ctrl");
  add(key);
  return out;
}

// The pre-order walk of "ax.menus".
class MenuWalk {
 public:
  explicit MenuWalk(std::size_t maxItems) : maxItems_(maxItems) {}

  void walk(const AXElementPtr& element, const std::vector<std::string>& path, int depth) {
    if (items_.size() >= maxItems_ || visited_.size() >= kMaxMenuVisited || depth >= kMaxDepth) return;
    if (visitedBefore(visited_, element)) return;
    std::vector<std::string> own = path;
    std::string title = text(*element, "AXTitle");
    if (!title.empty()) {
      own.push_back(title);
      auto modifiers = value(*element, "AXMenuItemCmdModifiers");
      const double* number = modifiers ? modifiers->as<double>() : nullptr;
      std::string key = text(*element, "AXMenuItemCmdChar");
      auto enabled = value(*element, "AXEnabled");
      const bool* flag = enabled ? enabled->as<bool>() : nullptr;
      items_.push_back({{"path", own},
                        {"enabled", flag != nullptr && *flag},
                        {"shortcut", shortcut(number ? static_cast<int64_t>(*number) : 0, key)}});
    }
    auto children = elements(*element, "AXChildren");
    if (children.size() > kMaxMenuChildren) children.resize(kMaxMenuChildren);
    for (const auto& child : children) walk(child, own, depth + 1);
  }

  Json items() { return std::move(items_); }

 private:
  std::size_t maxItems_;
  Json items_ = Json::array();
  std::vector<AXElementPtr> visited_;
};

std::string lastComponentWithoutExtension(const std::string& path) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  auto dot = name.find_last_of('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

bool matches(const platform::RunningApplication& app, const std::string& text,
             const std::string& foldedName) {
  if (app.bundleId == text) return true;
  if (!app.bundlePath.empty() && app.bundlePath == text) return true;
  if (folded(app.name) == foldedName) return true;
  return !app.bundlePath.empty() && folded(lastComponentWithoutExtension(app.bundlePath)) == foldedName;
}

// Reads the menu bar once; none unless it is an element.
std::optional<AXElementPtr> menuBar(const AXElementPtr& application) {
  auto bar = value(*application, "AXMenuBar");
  const AXElementPtr* element = bar ? bar->as<AXElementPtr>() : nullptr;
  if (element == nullptr || !*element) return std::nullopt;
  (*element)->setMessagingTimeout(kMessagingTimeout);
  return *element;
}

class LiveService final : public AccessibilityService {
 public:
  explicit LiveService(platform::Desktop& desktop) : desktop_(desktop) {}
  Json displays() override { return Accessibility::displays(desktop_); }
  Awaitable<Json> tree(TreeArgs args) override { return Accessibility::tree(args.maxNodes, desktop_); }
  Json apps() override { return Accessibility::apps(desktop_); }
  Json front() override { return Accessibility::front(desktop_); }
  Awaitable<Json> menus(MenusArgs args) override {
    return Accessibility::menus(std::move(args), std::nullopt, desktop_);
  }
  std::string frontBundleId() override {
    auto app = platform::frontmostApplication(desktop_);
    return app ? app->bundleId : "";
  }

 private:
  platform::Desktop& desktop_;
};

}  // namespace

std::optional<AXValue> value(const AXElement& element, std::string_view attribute) {
  AXValue out;
  if (element.copyAttribute(attribute, out) != AXError::success || out.empty()) return std::nullopt;
  return out;
}

std::string text(const AXElement& element, std::string_view attribute) {
  auto v = value(element, attribute);
  const std::string* s = v ? v->as<std::string>() : nullptr;
  return s ? std::string(firstCharacters(*s, kMaxText)) : "";
}

std::vector<AXElementPtr> elements(const AXElement& element, std::string_view attribute) {
  std::vector<AXElementPtr> out;
  auto v = value(element, attribute);
  const AXList* list = v ? v->as<AXList>() : nullptr;
  if (list == nullptr) return out;
  for (const auto& item : *list) {
    const AXElementPtr* child = item.as<AXElementPtr>();
    if (child == nullptr || !*child) return {};  // not an array of elements
    (*child)->setMessagingTimeout(kMessagingTimeout);
    out.push_back(*child);
  }
  return out;
}

platform::AXRect frame(const AXElement& element) {
  platform::AXRect rect;
  if (auto position = value(element, "AXPosition"); position && position->as<platform::AXPoint>()) {
    rect.x = position->as<platform::AXPoint>()->x;
    rect.y = position->as<platform::AXPoint>()->y;
  }
  if (auto size = value(element, "AXSize"); size && size->as<platform::AXSize>()) {
    rect.width = size->as<platform::AXSize>()->width;
    rect.height = size->as<platform::AXSize>()->height;
  }
  return rect;
}

Json appObject(const platform::RunningApplication& app) {
  return {{"name", app.name},
          {"bundleId", app.bundleId},
          {"pid", app.pid},
          {"active", app.active},
          {"hidden", app.hidden}};
}

Json apps(platform::Desktop& desktop) {
  Json list = Json::array();
  for (const auto& app : platform::runningApplications(desktop)) {
    if (app.policy == platform::ActivationPolicy::regular) list.push_back(appObject(app));
  }
  return {{"apps", list}};
}

Json front(platform::Desktop& desktop) {
  auto app = platform::frontmostApplication(desktop);
  return {{"app", app ? appObject(*app) : Json(nullptr)}};
}

Json displays(platform::Desktop& desktop) {
  Json list = Json::array();
  int64_t index = 0;
  for (const auto& screen : platform::screens(desktop)) {
    list.push_back({{"index", index++},
                    {"id", screen.displayId.value_or(0)},
                    {"x", screen.x},
                    {"y", screen.y},
                    {"width", screen.width},
                    {"height", screen.height},
                    {"scale", screen.scale}});
  }
  return {{"displays", list}};
}

Awaitable<Json> tree(std::size_t maxNodes, platform::Desktop& desktop) {
  requireTrust(desktop);
  auto app = platform::frontmostApplication(desktop);
  if (!app) co_return Json{{"app", nullptr}, {"nodes", Json::array()}};
  // Work handed to `offload` captures only trivially destructible values (pointers into this frame,
  // which outlives the wait): g++ 12 may destroy a closure in a co_await expression twice.
  auto walkTree = [&desktop, pid = app->pid, maxNodes] {
    auto root = AXElement::application(desktop, pid);
    root->setMessagingTimeout(kMessagingTimeout);
    TreeWalk walk(maxNodes);
    walk.walk(root, 0);
    return walk.nodes();
  };
  Json nodes = co_await runtime::offload(walkTree);
  co_return Json{{"app", appObject(*app)}, {"nodes", std::move(nodes)}};
}

Awaitable<Json> menus(MenusArgs args, std::optional<std::vector<platform::RunningApplication>> running,
                      platform::Desktop& desktop) {
  std::string text = std::move(args.app);
  const std::size_t maxItems = args.maxItems;
  std::string name = text;
  if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".app") == 0) name.resize(name.size() - 4);
  std::string foldedName = folded(name);

  std::vector<platform::RunningApplication> found;
  for (auto& app : running ? *running : platform::runningApplications(desktop)) {
    if (matches(app, text, foldedName)) found.push_back(app);
  }
  if (found.empty()) co_return Json{{"error", "not_running"}};
  if (found.size() > 1) throw HelperFailure("bad_input", "Choose one running app by its bundle id.");
  requireTrust(desktop);

  auto application = AXElement::application(desktop, found.front().pid);
  application->setMessagingTimeout(kMessagingTimeout);
  std::optional<AXElementPtr> bar;
  asio::steady_timer pause(co_await asio::this_coro::executor);
  for (int read = 0; read < kMenuBarReads && !bar; ++read) {
    auto readBar = [app = &application] { return menuBar(*app); };
    bar = co_await runtime::offload(readBar);
    if (bar) break;
    pause.expires_after(std::chrono::milliseconds(100));
    co_await pause.async_wait(asio::use_awaitable);  // cancellation ends the operation
  }
  if (!bar) throw HelperFailure("not_found", "That app has no readable menu bar.");

  auto walkMenus = [root = &*bar, maxItems] {
    MenuWalk walk(maxItems);
    walk.walk(*root, {}, 0);
    return walk.items();
  };
  Json items = co_await runtime::offload(walkMenus);
  co_return Json{{"app", appObject(found.front())}, {"menus", std::move(items)}};
}

std::unique_ptr<AccessibilityService> liveService(platform::Desktop& desktop) {
  return std::make_unique<LiveService>(desktop);
}

}  // namespace vantle::Accessibility
