#include "platform/ax.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>
#include <vector>

#include "platform/ax_overlay.h"
#include "platform/desktop.h"
#include "platform/lenient_json.h"
#include "platform/workspace.h"

namespace vantle::platform {

namespace {

// What one message reached: the state it was answered from, the app and the element.
struct Reached {
  std::shared_ptr<const DesktopState> state;
  const SimApp* app = nullptr;
  const SimElement* element = nullptr;
};

// What the elements of "apps.json" say now: what the helper set and reactions changed.
AXOverlay& overlay(Desktop& desktop) {
  return desktop.facet<AXOverlay>();
}

// The element takes this long to answer, on the desktop's clock.
void sleepSeconds(Desktop& desktop, double seconds) {
  if (!(seconds > 0)) return;
  const double longest = std::chrono::duration<double>(kLongestWait).count();
  desktop.sleep(std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::duration<double>(std::min(seconds, longest))));
}

bool isHidden(Desktop& desktop, int32_t pid, const SimElement& e) {
  return overlay(desktop).hidden(pid, e.key).value_or(e.hidden);
}

const SimElement* findElement(const SimApp& app, const std::string& key) {
  auto it = app.tree->elements.find(key);
  return it == app.tree->elements.end() ? nullptr : &it->second;
}

// The app and element that `pid` and `key` name in the reading `out.state`, left null when there
// is none. `found` is where the element was found before: it holds for the reading it came from,
// so a walk that pins one reading looks nothing up.
void locate(int32_t pid, const std::string& key, const AXElement::Found& found, Reached& out) {
  if (found.element != nullptr && found.serial == out.state->serial) {
    out.app = found.app;
    out.element = found.element;
    return;
  }
  out.app = out.state->app(pid);
  if (out.app != nullptr && !out.app->terminated) out.element = findElement(*out.app, key);
}

// Delivers one message: checks trust and the element, then takes the element's time to answer.
AXError reach(Desktop& desktop, int32_t pid, const std::string& key, double timeout, Reached& out,
              const AXElement::Found& found = AXElement::Found()) {
  out.state = desktop.state();
  if (!out.state->grants.accessibility) return AXError::apiDisabled;
  locate(pid, key, found, out);
  if (out.element == nullptr || isHidden(desktop, pid, *out.element)) return AXError::invalidElement;
  if (out.app->hang || out.element->hang) {
    sleepSeconds(desktop, timeout);
    return AXError::cannotComplete;
  }
  double delay = static_cast<double>(out.element->delayMs) / 1000.0;
  if (delay > timeout) {
    sleepSeconds(desktop, timeout);
    return AXError::cannotComplete;
  }
  sleepSeconds(desktop, delay);
  return AXError::success;
}

void elementsValue(Desktop& desktop, const Reached& r, const SimAttribute& a, AXValue& out) {
  const SimApp& app = *r.app;
  out.v = AXList{};
  auto& list = std::get<AXList>(out.v);
  for (const auto& key : a.elements) {
    const SimElement* e = findElement(app, key);
    if (e == nullptr || isHidden(desktop, app.pid, *e)) continue;
    const AXElement::Found found{r.state->serial, &app, e};
    if (a.isElement) {
      out.v = std::make_shared<AXElement>(desktop, app.pid, key, found);
      return;
    }
    list.emplace_back().v = std::make_shared<AXElement>(desktop, app.pid, key, found);
  }
  if (a.isElement) out.v = std::monostate{};
}

// Whether the app still hides its tree: it builds it only once "AXManualAccessibility" is set.
bool asleep(Desktop& desktop, const SimApp& app) {
  if (!app.manualAccessibility) return false;
  auto woken = overlay(desktop).value(app.pid, app.tree->root, "AXManualAccessibility");
  return !(woken && woken->as<bool>() && *woken->as<bool>());
}

bool isTreeAttribute(const std::string& name) {
  return name == "AXWindows" || name == "AXChildren" || name == "AXFocusedWindow" || name == "AXMainWindow" ||
         name == "AXFocusedUIElement";
}

AXError attributeOf(Desktop& desktop, const Reached& r, const std::string& name, AXValue& out, int slot = -1);

// An app whose application element declares "AXEnhancedUserInterface" (a browser) builds the
// content of its web areas only while that screen-reader flag is on.
bool webContentWithheld(Desktop& desktop, const Reached& r, const std::string& name) {
  if (!r.element->webArea || name != "AXChildren") return false;
  const SimElement* root = findElement(*r.app, r.app->tree->root);
  if (root == nullptr) return false;
  const SimAttribute* declared = root->attribute("AXEnhancedUserInterface");
  if (declared == nullptr) return false;
  AXValue flag = overlay(desktop)
                     .value(r.app->pid, root->key, "AXEnhancedUserInterface")
                     .value_or(declared->value);
  if (const bool* on = flag.as<bool>()) return !*on;
  if (const double* on = flag.as<double>()) return *on == 0;
  return true;
}

// An app that declares no "AXWindows": its children whose role is "AXWindow".
AXError windowsOf(Desktop& desktop, const Reached& r, AXValue& out) {
  AXValue children;
  if (attributeOf(desktop, r, "AXChildren", children) != AXError::success || !children.as<AXList>()) {
    out.v = AXList{};
    return AXError::success;
  }
  AXList windows;
  for (const auto& child : *children.as<AXList>()) {
    auto element = child.as<std::shared_ptr<AXElement>>();
    const SimElement* e = element && *element ? findElement(*r.app, (*element)->key()) : nullptr;
    if (e == nullptr) continue;
    const SimAttribute* role = e->attribute("AXRole");
    if (role != nullptr && role->value.as<std::string>() && *role->value.as<std::string>() == "AXWindow")
      windows.push_back(child);
  }
  out.v = std::move(windows);
  return AXError::success;
}

// One attribute of a reached element: its error, or success with `out` set.
// `slot` is the name's slot in kKnownAttributes when the caller knows it, else -1.
AXError attributeOf(Desktop& desktop, const Reached& r, const std::string& name, AXValue& out, int slot) {
  if (r.element->root && isTreeAttribute(name) && asleep(desktop, *r.app)) {
    if (name != "AXWindows" && name != "AXChildren") return AXError::noValue;
    out.v = AXList{};
    return AXError::success;
  }
  if (webContentWithheld(desktop, r, name)) {
    out.v = AXList{};
    return AXError::success;
  }
  if (auto v = overlay(desktop).value(r.app->pid, r.element->key, name)) {
    out = *v;
    // Each read hands out its own element, with its own time-out.
    if (auto element = out.as<std::shared_ptr<AXElement>>(); element && *element)
      out.v = std::make_shared<AXElement>(desktop, (*element)->pid(), (*element)->key());
    return AXError::success;
  }
  const SimAttribute* found = slot >= 0 ? r.element->knownAttribute(slot) : r.element->attribute(name);
  if (found == nullptr && r.element->root && name == "AXWindows") return windowsOf(desktop, r, out);
  if (found == nullptr) return AXError::attributeUnsupported;
  const SimAttribute& a = *found;
  if (a.isElement || a.isElementList) {
    elementsValue(desktop, r, a, out);
    return out.empty() ? AXError::noValue : AXError::success;
  }
  if (auto error = a.value.as<AXErrorValue>()) return error->code;
  if (a.value.empty()) return AXError::noValue;
  out = a.value;
  return AXError::success;
}

// One declared change of a reaction: {"set": {...}, "target"}, {"show"} or {"hide"}, on the
// element itself unless it names another by its "id". A value {"ref": id} is that element of the
// app `pid` (an app's main window, say).
AXOverlay::Change changeOf(Desktop& desktop, int32_t pid, const Json& declared, const std::string& self) {
  auto keyOf = [&self](const Json& id) { return id.is_string() ? "#" + id.get<std::string>() : self; };
  AXOverlay::Change change;
  if (auto set = declared.find("set"); set != declared.end() && set->is_object()) {
    std::string target = keyOf(declared.value("target", Json()));
    for (const auto& [name, value] : set->items()) {
      const bool ref =
          value.is_object() && value.size() == 1 && value.contains("ref") && value["ref"].is_string();
      change.values.emplace_back(
          target, name,
          ref ? AXValue{std::make_shared<AXElement>(desktop, pid, keyOf(value["ref"]))} : parseValue(value));
    }
  }
  if (auto show = declared.find("show"); show != declared.end())
    change.hidden.emplace_back(keyOf(*show), false);
  if (auto hide = declared.find("hide"); hide != declared.end())
    change.hidden.emplace_back(keyOf(*hide), true);
  return change;
}

// Applies a change to the overlay and tells the desktop's subscribers that the elements of
// "apps.json" changed. Dropped when the app's tree was reset since `generation`.
void applyChange(Desktop& desktop, int32_t pid, const AXOverlay::Change& change, uint64_t generation) {
  if (overlay(desktop).apply(pid, change, generation)) desktop.announce({"apps.json"});
}

// Applies declared changes to the elements of `pid`, each at once or after its "delayMs"; a
// change without a target changes the element `self`.
void applyDeclared(Desktop& desktop, int32_t pid, const Json& changes, const std::string& self) {
  if (!changes.is_array()) return;
  const uint64_t generation = overlay(desktop).generation(pid);
  for (const auto& declared : changes) {
    if (!declared.is_object()) continue;
    AXOverlay::Change change = changeOf(desktop, pid, declared, self);
    // An integer only: a "delayMs" written with a fraction (1.5, or even 5.0) makes it at once.
    int64_t delayMs = lenient::integerDelayMs(declared, "delayMs");
    if (delayMs == 0) {
      applyChange(desktop, pid, change, generation);
      continue;
    }
    desktop.after(std::chrono::milliseconds(delayMs),
                  [&desktop, pid, change, generation] { applyChange(desktop, pid, change, generation); });
  }
}

// Applies the declared reactions of one action.
void react(Desktop& desktop, const SimApp& app, const SimElement& e, const std::string& action) {
  auto it = e.reactions.find(action);
  if (it != e.reactions.end()) applyDeclared(desktop, app.pid, it->second, e.key);
}

// The keyboard focus moved to the reached element: the app's other elements lose it, and the
// app's focused element is this one.
void moveFocus(Desktop& desktop, const Reached& r) {
  AXOverlay& o = overlay(desktop);
  for (const auto& [key, element] : r.app->tree->elements) {
    if (key == r.element->key) continue;
    AXValue focused;
    Reached other{r.state, r.app, &element};
    if (attributeOf(desktop, other, "AXFocused", focused) == AXError::success && focused.as<bool>() &&
        *focused.as<bool>())
      o.setValue(r.app->pid, key, "AXFocused", AXValue{false});
  }
  o.setValue(r.app->pid, r.app->tree->root, "AXFocusedUIElement",
             AXValue{std::make_shared<AXElement>(desktop, r.app->pid, r.element->key)});
}

// The pid the system-wide element carries: no app has it.
constexpr int32_t kSystemWidePid = 0;

// The running app that owns the front-most window whose bounds hold the point; none when no
// window does or its owner is no running app.
const SimApp* appAt(const DesktopState& state, double x, double y) {
  for (const auto& window : state.windows) {
    if (!window.bounds) continue;
    const AXRect& b = *window.bounds;
    if (x < b.x || y < b.y || x >= b.x + b.width || y >= b.y + b.height) continue;
    const SimApp* app = state.app(window.ownerPid);
    return app != nullptr && !app->terminated ? app : nullptr;
  }
  return nullptr;
}

// The area of the element's frame when it holds the point; none otherwise.
std::optional<double> areaAround(Desktop& desktop, const Reached& r, double x, double y) {
  AXValue position, size;
  if (attributeOf(desktop, r, "AXPosition", position) != AXError::success ||
      attributeOf(desktop, r, "AXSize", size) != AXError::success)
    return std::nullopt;
  const AXPoint* p = position.as<AXPoint>();
  const AXSize* s = size.as<AXSize>();
  if (p == nullptr || s == nullptr || !(s->width > 0) || !(s->height > 0)) return std::nullopt;
  if (x < p->x || y < p->y || x >= p->x + s->width || y >= p->y + s->height) return std::nullopt;
  return s->width * s->height;
}

// The app's answer to a hit test: its smallest shown element around the point, the deeper one on
// a tie, else its application element. Walks breadth first from the root through every
// element-valued attribute, so depth is the shortest path and cycles end.
std::string hitElement(Desktop& desktop, const Reached& root, double x, double y) {
  std::string best = root.app->tree->root;
  std::optional<double> bestArea;
  std::set<std::string> seen{best};
  std::vector<std::string> level{best};
  while (!level.empty()) {
    std::vector<std::string> next;
    for (const auto& key : level) {
      const SimElement* e = findElement(*root.app, key);
      if (e == nullptr || isHidden(desktop, root.app->pid, *e)) continue;
      Reached r{root.state, root.app, e};
      if (auto area = areaAround(desktop, r, x, y); area && (!bestArea || *area <= *bestArea)) {
        best = key;
        bestArea = area;
      }
      for (const auto& [name, attribute] : e->attributes)
        for (const auto& child : attribute.elements)
          if (seen.insert(child).second) next.push_back(child);
    }
    level = std::move(next);
  }
  return best;
}

Json elementName(const Reached& r) {
  return Json{{"pid", r.app->pid}, {"bundleId", r.app->bundleId}, {"element", r.element->key}};
}

}  // namespace

Json axValueToJson(const AXValue& value) {
  struct Visitor {
    Json operator()(std::monostate) const { return nullptr; }
    Json operator()(const std::string& s) const { return s; }
    Json operator()(double d) const { return d; }
    Json operator()(bool b) const { return b; }
    Json operator()(const AXPoint& p) const { return {{"point", {p.x, p.y}}}; }
    Json operator()(const AXSize& s) const { return {{"size", {s.width, s.height}}}; }
    Json operator()(const AXRect& r) const { return {{"rect", {r.x, r.y, r.width, r.height}}}; }
    Json operator()(const AXUrl& u) const { return {{"url", u.text}}; }
    Json operator()(const AXErrorValue& e) const { return {{"error", static_cast<int32_t>(e.code)}}; }
    Json operator()(const std::shared_ptr<AXElement>& e) const { return {{"ref", e ? e->key() : ""}}; }
    Json operator()(const AXList& list) const {
      Json out = Json::array();
      for (const auto& v : list) out.push_back(axValueToJson(v));
      return out;
    }
  };
  return std::visit(Visitor{}, value.v);
}

void applyChanges(Desktop& desktop, int32_t pid, const Json& changes) {
  auto state = desktop.state();
  const SimApp* app = state->app(pid);
  if (app != nullptr) applyDeclared(desktop, pid, changes, app->tree->root);
}

std::shared_ptr<AXElement> AXElement::application(Desktop& desktop, int32_t pid) {
  auto state = desktop.state();
  const SimApp* app = state->app(pid);
  return std::make_shared<AXElement>(desktop, pid, app ? app->tree->root : std::string("app"));
}

std::shared_ptr<AXElement> AXElement::systemWide(Desktop& desktop) {
  return std::make_shared<AXElement>(desktop, kSystemWidePid, "AXSystemWide");
}

AXError AXElement::copyElementAtPosition(float x, float y, std::shared_ptr<AXElement>& out) const {
  auto state = desktop_->state();
  if (!state->grants.accessibility) return AXError::apiDisabled;
  const SimApp* app = pid_ == kSystemWidePid ? appAt(*state, x, y) : state->app(pid_);
  if (app == nullptr) return pid_ == kSystemWidePid ? AXError::noValue : AXError::invalidElement;
  // The app answers first (it may hang), then the element it found (its own delay).
  Reached root;
  if (AXError e = reach(*desktop_, app->pid, app->tree->root, messagingTimeout(), root); e != AXError::success)
    return e;
  const std::string key = hitElement(*desktop_, root, x, y);
  Reached found;
  if (key != app->tree->root)
    if (AXError e = reach(*desktop_, app->pid, key, messagingTimeout(), found); e != AXError::success)
      return e;
  out = std::make_shared<AXElement>(*desktop_, app->pid, key);
  return AXError::success;
}

std::shared_ptr<void> AXElement::holdView() const {
  return std::make_shared<Desktop::Pin>(*desktop_);
}

AXError AXElement::copyAttribute(std::string_view name, AXValue& out) const {
  Reached r;
  if (AXError e = reach(*desktop_, pid_, key_, messagingTimeout(), r, found_); e != AXError::success) return e;
  return attributeOf(*desktop_, r, std::string(name), out);
}

AXError AXElement::copyMultipleAttributes(const std::vector<std::string>& names, AXList& out) const {
  return copyMultipleAttributes(AXAttributeNames(names), out);
}

AXError AXElement::copyMultipleAttributes(const AXAttributeNames& names, AXList& out) const {
  Reached r;
  if (AXError e = reach(*desktop_, pid_, key_, messagingTimeout(), r, found_); e != AXError::success) return e;
  out.clear();
  out.reserve(names.names().size());
  for (std::size_t i = 0; i < names.names().size(); ++i) {
    AXValue v;
    AXError e = attributeOf(*desktop_, r, names.names()[i], v, names.slots()[i]);
    out.push_back(e == AXError::success ? std::move(v) : AXValue{AXErrorValue{e}});
  }
  return AXError::success;
}

AXAttributeNames::AXAttributeNames(std::vector<std::string> names) : names_(std::move(names)) {
  slots_.reserve(names_.size());
  for (const auto& name : names_) slots_.push_back(knownAttributeSlot(name));
}

AXError AXElement::actionNames(std::vector<std::string>& out) const {
  Reached r;
  if (AXError e = reach(*desktop_, pid_, key_, messagingTimeout(), r, found_); e != AXError::success) return e;
  out = r.element->actions;
  return AXError::success;
}

AXError AXElement::performAction(std::string_view action) const {
  Reached r;
  if (AXError e = reach(*desktop_, pid_, key_, messagingTimeout(), r, found_); e != AXError::success) return e;
  std::string name(action);
  bool known = false;
  for (const auto& a : r.element->actions) known = known || a == name;
  if (!known) return AXError::actionUnsupported;
  Json effect = elementName(r);
  effect["effect"] = "action";
  effect["action"] = name;
  desktop_->appendEffect(std::move(effect));
  react(*desktop_, *r.app, *r.element, name);
  return AXError::success;
}

AXError AXElement::isAttributeSettable(std::string_view name, bool& out) const {
  Reached r;
  if (AXError e = reach(*desktop_, pid_, key_, messagingTimeout(), r, found_); e != AXError::success) return e;
  out = r.element->settable.count(std::string(name)) > 0;
  return AXError::success;
}

AXError AXElement::setAttribute(std::string_view name, const AXValue& value) const {
  Reached r;
  if (AXError e = reach(*desktop_, pid_, key_, messagingTimeout(), r, found_); e != AXError::success) return e;
  std::string attribute(name);
  // An application element's AXFrontmost brings the app to the front, as the system does.
  if (attribute == "AXFrontmost" && key_ == r.app->tree->root) {
    const bool* front = value.as<bool>();
    if (front == nullptr) return AXError::illegalArgument;
    if (*front) activateApplication(pid_, *desktop_);
    return AXError::success;
  }
  if (r.element->settable.count(attribute) == 0) return AXError::attributeUnsupported;
  Json effect = elementName(r);
  effect["effect"] = "set";
  effect["attribute"] = attribute;
  // A secure field's text never reaches the log; its length is enough for tests.
  const SimAttribute* subrole = r.element->attribute("AXSubrole");
  bool secure = subrole != nullptr && subrole->value.as<std::string>() &&
                *subrole->value.as<std::string>() == "AXSecureTextField";
  const std::string* text = value.as<std::string>();
  effect["value"] = secure ? Json{{"secureLength", text ? text->size() : 0}} : axValueToJson(value);
  desktop_->appendEffect(std::move(effect));
  overlay(*desktop_).setValue(pid_, key_, attribute, value);
  if (attribute == "AXFocused" && value.as<bool>() && *value.as<bool>()) moveFocus(*desktop_, r);
  desktop_->announce({"apps.json"});
  return AXError::success;
}

}  // namespace vantle::platform
