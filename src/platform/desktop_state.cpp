/*
 * Turns the raw JSON files of a desktop folder into a DesktopState and answers lookups on the
 * result. parseDesktop stores the files first, then runs one parser per snapshot file, each
 * reading its document through DesktopState::file and filling its own part of the state. The "ax"
 * object of a running app goes through a TreeParser, which flattens the nested elements into one
 * map by key; SimElement::setAttributes then lays out each element's attributes in the order that
 * SimElement::attribute searches them. Malformed input is dropped or replaced by a default, entry
 * by entry or field by field, so one bad value does not lose the rest of its file. The only
 * statics are constants, so separate parses share nothing that changes.
 */
#include "platform/desktop_state.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "platform/lenient_json.h"

namespace vantle::platform {

namespace {

using lenient::flag;
using lenient::int32;
using lenient::integer;
using lenient::number;
using lenient::text;
using lenient::wholeNumber;

// Held as 64-bit values so that a number is compared with the bounds before it is narrowed to
// int32_t.
constexpr int64_t kInt32Min = INT32_MIN;
constexpr int64_t kInt32Max = INT32_MAX;
// Delays: up to about 31 years in milliseconds, far beyond the desktop's longest wait.
constexpr int64_t kDelayMax = 1'000'000'000'000;

int64_t delayMs(const Json& o, const char* key) {
  return lenient::delayMs(o, key, kDelayMax);
}

// All or nothing: a list of another length, or with one entry that is not a number, gives none, so
// callers can index the result up to count - 1 without checking.
std::optional<std::vector<double>> numbers(const Json& v, std::size_t count) {
  if (!v.is_array() || v.size() != count) return std::nullopt;
  std::vector<double> out;
  for (const auto& n : v) {
    if (!n.is_number()) return std::nullopt;
    out.push_back(n.get<double>());
  }
  return out;
}

// Shorthand element keys and the attributes they stand for.
const std::map<std::string, std::string>& shorthands() {
  // Built once, on the first call, and only read afterwards.
  static const std::map<std::string, std::string> names = {
      {"role", "AXRole"},       {"subrole", "AXSubrole"},
      {"title", "AXTitle"},     {"description", "AXDescription"},
      {"value", "AXValue"},     {"placeholder", "AXPlaceholderValue"},
      {"enabled", "AXEnabled"}, {"focused", "AXFocused"},
      {"help", "AXHelp"},
  };
  return names;
}

// Tells a typed value from an element definition by its single key: {"point": [1, 2]} is a value,
// while {"role": "AXButton"} or {"point": [1, 2], "id": "a"} defines an element.
bool isTypedForm(const Json& v) {
  if (!v.is_object() || v.size() != 1) return false;
  const auto& k = v.begin().key();
  return k == "point" || k == "size" || k == "rect" || k == "url" || k == "error" || k == "ref";
}

// Parses one tree by recursion: element, attribute and reference call each other and add what they
// find to the shared `tree`. An element without an "id" is keyed by where it stands, so the first
// child of the application's second child is "app/1/0"; one with an "id" is keyed "#" plus that
// id, and the "#" keeps ids apart from paths. Use a new parser for each tree, as the keys are
// unique only within one.
class TreeParser {
 public:
  SimTree tree;

  // Adds the application element and its descendants; gives its key.
  std::string application(const Json& def) {
    std::string key = element(def, "app");
    // Set only after element() has returned, because element() ends by overwriting the whole
    // entry.
    tree.elements[key].root = true;
    return key;
  }

  // Adds the element and its descendants; gives its key.
  std::string element(const Json& def, const std::string& path) {
    // Built aside and stored at the end. Later sources overwrite earlier ones in `attributes`:
    // shorthand keys first, then "frame", then "attributes", then "children". With both "title":
    // "A" and "attributes": {"AXTitle": "B"}, the title is "B".
    SimElement e;
    std::map<std::string, SimAttribute> attributes;
    e.key = def.contains("id") && def["id"].is_string() ? "#" + def["id"].get<std::string>() : path;
    if (tree.elements.count(e.key)) return e.key;  // a repeated id names the first definition
    tree.elements[e.key];                          // reserve, so cycles through refs resolve
    for (const auto& [shortName, attr] : shorthands()) {
      if (def.contains(shortName)) attributes[attr] = attribute(def[shortName], path + "/" + shortName);
    }
    // The list is x, y, width, height: [10, 20, 300, 200] gives the position (10, 20) and the size
    // 300 by 200. A malformed frame adds neither attribute.
    if (auto frame = def.contains("frame") ? numbers(def["frame"], 4) : std::nullopt) {
      attributes["AXPosition"].value.v = AXPoint{(*frame)[0], (*frame)[1]};
      attributes["AXSize"].value.v = AXSize{(*frame)[2], (*frame)[3]};
    }
    if (auto it = def.find("attributes"); it != def.end() && it->is_object()) {
      for (const auto& [name, v] : it->items()) attributes[name] = attribute(v, path + "/" + name);
    }
    if (auto it = def.find("children"); it != def.end() && it->is_array()) {
      // An empty "children" list still gives an AXChildren attribute, with no elements; without
      // the key there is none, unless "attributes" declares it.
      SimAttribute children;
      children.isElementList = true;
      for (std::size_t i = 0; i < it->size(); ++i) {
        children.elements.push_back(reference((*it)[i], path + "/" + std::to_string(i)));
      }
      attributes["AXChildren"] = children;
    }
    if (auto it = def.find("actions"); it != def.end() && it->is_array()) {
      for (const auto& a : *it) {
        if (a.is_string()) e.actions.push_back(a.get<std::string>());
      }
    }
    if (auto it = def.find("settable"); it != def.end() && it->is_array()) {
      for (const auto& a : *it) {
        if (a.is_string()) e.settable.insert(a.get<std::string>());
      }
    }
    if (auto it = def.find("reactions"); it != def.end() && it->is_object()) {
      for (const auto& [action, changes] : it->items()) e.reactions[action] = changes;
    }
    e.delayMs = delayMs(def, "delayMs");
    e.hang = flag(def, "hang", false);
    e.hidden = flag(def, "hidden", false);
    // Read from the merged attributes, so it holds for a role given by either spelling, and before
    // the move below empties the map.
    if (auto role = attributes.find("AXRole"); role != attributes.end())
      e.webArea = role->second.value.as<std::string>() && *role->second.value.as<std::string>() == "AXWebArea";
    e.setAttributes(std::move(attributes));
    // Copied out first, since moving `e` takes its key along. The assignment replaces the empty
    // entry reserved above.
    std::string key = e.key;
    tree.elements[key] = std::move(e);
    return key;
  }

  // An element position: {"ref": id} names an element defined elsewhere, anything else defines one.
  std::string reference(const Json& v, const std::string& path) {
    // The id is not looked up here, so a ref may stand before the definition it names. An id that
    // is defined nowhere gives a key with no entry in the tree.
    if (v.is_object() && v.size() == 1 && v.contains("ref") && v["ref"].is_string()) {
      return "#" + v["ref"].get<std::string>();
    }
    // A child that is not an object, such as 5 or null, becomes an element with no attributes, so
    // the children after it keep their index and their path key.
    return element(v.is_object() ? v : Json::object(), path);
  }

  // Gives either a plain value or element keys, told apart by isElement and isElementList. Null,
  // and a typed form with malformed contents such as {"point": [1]}, leave the value empty, yet
  // the caller still records the attribute as present.
  SimAttribute attribute(const Json& v, const std::string& path) {
    SimAttribute a;
    if (v.is_string()) {
      a.value.v = v.get<std::string>();
    } else if (v.is_boolean()) {
      a.value.v = v.get<bool>();
    } else if (v.is_number()) {
      a.value.v = v.get<double>();
    } else if (v.is_array()) {
      // A list holds elements only when each item is a ref or an element definition: [{"ref":
      // "a"}, {"role": "AXButton"}] at "app/AXRows" gives the keys "#a" and "app/AXRows/1". An
      // empty list counts as a plain, empty AXList.
      bool allElements = !v.empty();
      for (const auto& item : v)
        allElements = allElements && item.is_object() && (!isTypedForm(item) || item.contains("ref"));
      if (allElements) {
        a.isElementList = true;
        for (std::size_t i = 0; i < v.size(); ++i)
          a.elements.push_back(reference(v[i], path + "/" + std::to_string(i)));
      } else {
        AXList list;
        for (const auto& item : v) list.push_back(attribute(item, path).value);
        a.value.v = std::move(list);
      }
    } else if (v.is_object() && isTypedForm(v)) {
      const std::string k = v.begin().key();
      const Json& inner = v.begin().value();
      if (k == "ref") {
        a.isElement = true;
        a.elements.push_back(reference(v, path));
      } else if (k == "point") {
        if (auto n = numbers(inner, 2)) a.value.v = AXPoint{(*n)[0], (*n)[1]};
      } else if (k == "size") {
        if (auto n = numbers(inner, 2)) a.value.v = AXSize{(*n)[0], (*n)[1]};
      } else if (k == "rect") {
        if (auto n = numbers(inner, 4)) a.value.v = AXRect{(*n)[0], (*n)[1], (*n)[2], (*n)[3]};
      } else if (k == "url" && inner.is_string()) {
        a.value.v = AXUrl{inner.get<std::string>()};
      } else if (auto code = wholeNumber(inner, kInt32Min, kInt32Max); k == "error" && code) {
        a.value.v = AXErrorValue{static_cast<AXError>(*code)};
      }
    } else if (v.is_object()) {
      // An object that is not a typed form defines an element in place, keyed by the attribute's
      // own path, such as "app/AXTitleUIElement".
      a.isElement = true;
      a.elements.push_back(element(v, path));
    }
    return a;
  }
};

// An unknown name counts as regular, the same as a missing one.
ActivationPolicy policy(const std::string& name) {
  if (name == "accessory") return ActivationPolicy::accessory;
  if (name == "prohibited") return ActivationPolicy::prohibited;
  return ActivationPolicy::regular;
}

// None stands for unsigned. An empty object is still a signature, with empty names and developerId
// false.
std::optional<SimSignature> signature(const Json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_object()) return std::nullopt;
  return SimSignature{text(*it, "identifier"), text(*it, "team"), flag(*it, "developerId", false)};
}

SimApp runningApp(const Json& o) {
  SimApp app;
  app.pid = int32(o, "pid", 0);
  app.name = text(o, "name");
  app.bundleId = text(o, "bundleId");
  app.bundlePath = text(o, "bundlePath");
  app.executable = text(o, "executable");
  app.policy = policy(text(o, "policy", "regular"));
  app.hidden = flag(o, "hidden", false);
  app.terminated = flag(o, "terminated", false);
  app.finishedLaunching = flag(o, "finishedLaunching", true);
  app.hang = flag(o, "hang", false);
  app.launchDate = number(o, "launchDate");
  app.signature = signature(o, "signature");
  app.updatedOnDisk = flag(o, "updatedOnDisk", false);
  app.onDiskSignature = signature(o, "onDiskSignature");
  // A copy, so the defaults added below leave the file's JSON as it was read.
  Json root = o.contains("ax") && o["ax"].is_object() ? o["ax"] : Json::object();
  if (!root.contains("role")) root["role"] = "AXApplication";
  // Only the shorthand key is checked; an "AXTitle" under "attributes" still wins, as it is
  // applied later.
  if (!root.contains("title")) root["title"] = app.name;
  app.manualAccessibility = flag(o, "manualAccessibility", false);
  if (app.manualAccessibility) {
    // Its tree stays empty until the helper sets this attribute to true.
    if (!root.contains("attributes") || !root["attributes"].is_object()) root["attributes"] = Json::object();
    // A value the file declares is kept, so an app can start with the attribute already true.
    if (!root["attributes"].contains("AXManualAccessibility"))
      root["attributes"]["AXManualAccessibility"] = false;
    if (!root.contains("settable") || !root["settable"].is_array()) root["settable"] = Json::array();
    root["settable"].push_back("AXManualAccessibility");
  }
  TreeParser parser;
  parser.tree.root = parser.application(root);
  // Dumped after the defaults went in, so renaming an app that declares no title also changes its
  // tree's source. It must come before the tree is moved out.
  parser.tree.source = root.dump();
  app.tree = std::make_shared<const SimTree>(std::move(parser.tree));
  return app;
}

void parseApps(const Json& doc, DesktopState& state) {
  if (!doc.is_object()) return;
  if (auto it = doc.find("running"); it != doc.end() && it->is_array()) {
    // A missing pid reads as 0 and falls below kFirstSimulatedPid, so that entry is dropped too.
    std::set<int32_t> seen;
    for (const auto& o : *it) {
      if (!o.is_object()) continue;
      SimApp app = runningApp(o);
      // Only pids no real process can have; a repeated pid keeps its first entry.
      if (app.pid < kFirstSimulatedPid || !seen.insert(app.pid).second) continue;
      state.running.push_back(std::move(app));
    }
  }
  // The range is checked before the cast, as converting a double that does not fit int32_t is
  // undefined. The pid need not be in `running`, so app(*front) can give null.
  if (auto f = number(doc, "front"); f && *f >= kFirstSimulatedPid && *f <= 2147483647.0) {
    state.front = static_cast<int32_t>(*f);
  }
  if (auto it = doc.find("installed"); it != doc.end() && it->is_array()) {
    for (const auto& o : *it) {
      if (!o.is_object()) continue;
      SimInstalled app;
      app.bundleId = text(o, "bundleId");
      app.name = text(o, "name");
      app.path = text(o, "path");
      app.open = text(o, "open", "ok");
      app.openDelayMs = delayMs(o, "openDelayMs");
      app.launchMs = delayMs(o, "launchMs");
      app.forward = flag(o, "forward", false);
      app.running = o.contains("running") && o["running"].is_object() ? o["running"] : Json::object();
      if (auto version = o.find("version"); version != o.end() && version->is_string())
        app.version = version->get<std::string>();
      // The path is the one required field. Entries sharing a bundle identifier are all kept, and
      // installedApp gives the first.
      if (!app.path.empty()) state.installed.push_back(std::move(app));
    }
  }
  state.windowListUnavailable = flag(doc, "windowListUnavailable", false);
  if (auto it = doc.find("handlers"); it != doc.end() && it->is_object()) {
    for (const auto& [scheme, app] : it->items())
      if (app.is_string()) state.handlers[scheme] = app.get<std::string>();
  }
  if (auto it = doc.find("windows"); it != doc.end() && it->is_array()) {
    for (const auto& o : *it) {
      if (!o.is_object()) continue;
      // Unlike running apps, windows are not filtered by pid: an entry without one is kept with
      // owner 0. File order is kept, and it is the front-to-back order.
      SimWindow w;
      w.ownerPid = int32(o, "pid", 0);
      w.layer = number(o, "layer");
      w.alpha = number(o, "alpha");
      if (auto b = o.contains("bounds") ? numbers(o["bounds"], 4) : std::nullopt) {
        w.bounds = AXRect{(*b)[0], (*b)[1], (*b)[2], (*b)[3]};
      }
      w.name = text(o, "name");
      w.color = text(o, "color");
      w.declared = o;
      state.windows.push_back(std::move(w));
    }
  }
}

void parseDisplays(const Json& doc, DesktopState& state) {
  if (!doc.is_object() || !doc.contains("displays") || !doc["displays"].is_array()) return;
  for (const auto& o : doc["displays"]) {
    if (!o.is_object()) continue;
    SimDisplay d;
    // An id that is missing or outside 0 to 4294967295 leaves the display without a number, but
    // the display is still listed.
    if (auto id = number(o, "id"); id && *id >= 0 && *id <= 4294967295.0) d.id = static_cast<uint32_t>(*id);
    d.x = number(o, "x").value_or(0);
    d.y = number(o, "y").value_or(0);
    d.width = number(o, "width").value_or(0);
    d.height = number(o, "height").value_or(0);
    d.scale = number(o, "scale").value_or(1);
    state.displays.push_back(d);
  }
}

void parseGrants(const Json& doc, SimGrants& g) {
  if (!doc.is_object()) return;
  g.accessibility = flag(doc, "accessibility", false);
  g.screenRecording = flag(doc, "screenRecording", false);
  g.inputMonitoring = int32(doc, "inputMonitoring", 2);
  g.contacts = int32(doc, "contacts", 0);
  g.calendar = int32(doc, "calendar", 0);
  if (auto it = doc.find("automation"); it != doc.end() && it->is_object()) {
    for (const auto& [bundleId, o] : it->items()) {
      if (!o.is_object()) continue;
      SimAutomation a;
      a.status = int32(o, "status", -1744);
      a.checkMs = delayMs(o, "checkMs");
      // Stays none when missing or out of range, which means the user makes no choice; a default
      // number here would turn silence into an answer.
      if (auto ask = integer(o, "ask", kInt32Min, kInt32Max)) a.ask = static_cast<int32_t>(*ask);
      a.askMs = delayMs(o, "askMs");
      g.automation[bundleId] = a;
    }
  }
  if (auto it = doc.find("prompts"); it != doc.end() && it->is_object()) {
    for (const auto& [kind, answer] : it->items()) {
      if (answer.is_string()) g.prompts[kind] = answer.get<std::string>();
    }
  }
}

}  // namespace

// The bounds are those of int32_t, not of simulated pids: 1 passes, so a caller that needs a
// simulated pid compares with kFirstSimulatedPid itself.
std::optional<int32_t> pidValue(const Json& v) {
  auto n = wholeNumber(v, kInt32Min, kInt32Max);
  if (!n) return std::nullopt;
  return static_cast<int32_t>(*n);
}

// The reference points into this state's `files`, or to one shared empty object, so it must not be
// kept longer than the state. A parsed file whose top level is a list reads as empty.
const Json& DesktopState::file(std::string_view name) const {
  static const Json empty = Json::object();
  auto it = files.find(std::string(name));
  return it != files.end() && (it->second->is_object() || isRawJson(*it->second)) ? *it->second : empty;
}

bool isTextStateFile(std::string_view name) {
  static constexpr std::string_view kTextFiles[] = {"tap.json"};
  return std::find(std::begin(kTextFiles), std::end(kTextFiles), name) != std::end(kTextFiles);
}

// Pids are unique in a parsed state, so the first match is the only one. Apps marked terminated
// are found too. The pointer is into `running` and ends with the state.
const SimApp* DesktopState::app(int32_t pid) const {
  for (const auto& a : running) {
    if (a.pid == pid) return &a;
  }
  return nullptr;
}

const SimInstalled* DesktopState::installedApp(const std::string& bundleId) const {
  for (const auto& a : installed) {
    if (a.bundleId == bundleId) return &a;
  }
  return nullptr;
}

// Anything that names or defines an element gives an empty value, because its key would mean
// nothing once this temporary parser's tree is gone. A list such as [1, {"point": [2, 3]}] gives
// an AXList of a number and a point.
AXValue parseValue(const Json& value) {
  if (value.is_object() && !isTypedForm(value)) return {};
  TreeParser parser;
  SimAttribute a = parser.attribute(value, "value");
  return a.isElement || a.isElementList ? AXValue{} : a.value;
}

// Adds no default role or title, unlike the parse of a running app: an empty object gives a root
// without attributes.
SimTree parseTree(const Json& root) {
  TreeParser parser;
  const Json& declared = root.is_object() ? root : Json::object();
  parser.tree.root = parser.application(declared);
  parser.tree.source = declared.dump();
  // The move is explicit because a returned member, unlike a returned local, would be copied.
  return std::move(parser.tree);
}

int knownAttributeSlot(std::string_view name) {
  for (std::size_t i = 0; i < kKnownAttributes.size(); ++i)
    if (kKnownAttributes[i] == name) return static_cast<int>(i);
  return -1;
}

// A binary search, correct only while `attributes` is sorted by name. lower_bound gives the first
// name not less than the one asked for, so equality is checked before it is used.
const SimAttribute* SimElement::attribute(std::string_view name) const {
  auto it = std::lower_bound(attributes.begin(), attributes.end(), name,
                             [](const auto& entry, std::string_view n) { return entry.first < n; });
  return it != attributes.end() && it->first == name ? &it->second : nullptr;
}

// The map hands over its entries sorted, which attribute() needs. With AXPosition, AXRole and
// AXTitle the positions are 0, 1 and 2, so known[0] (AXRole) becomes 1, known[2] (AXTitle) becomes
// 2 and the other slots stay -1. Changing `attributes` directly would leave `known` pointing at
// the wrong entries.
void SimElement::setAttributes(std::map<std::string, SimAttribute> byName) {
  attributes.clear();
  attributes.reserve(byName.size());
  for (auto& [name, value] : byName) attributes.emplace_back(name, std::move(value));
  // A new element's `known` is all zeros, and 0 is a valid position, so absent attributes have to
  // be marked first.
  known.fill(-1);
  for (std::size_t i = 0; i < attributes.size(); ++i)
    if (int slot = knownAttributeSlot(attributes[i].first); slot >= 0)
      known[static_cast<std::size_t>(slot)] = static_cast<int16_t>(i);
}

// The files parseDesktop reads: keep the two together.
bool isSnapshotFile(std::string_view name) {
  return name == "apps.json" || name == "displays.json" || name == "grants.json";
}

DesktopState parseDesktop(StateFiles files) {
  DesktopState state;
  // Must come first, as the parsers below read through state.file. The serial stays 0 here, for
  // the caller to number the reading.
  state.files = std::move(files);
  parseApps(state.file("apps.json"), state);
  parseDisplays(state.file("displays.json"), state);
  parseGrants(state.file("grants.json"), state.grants);
  return state;
}

}  // namespace vantle::platform
