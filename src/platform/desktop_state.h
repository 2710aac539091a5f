// The simulated desktop as read from its state folder: apps, displays, windows, element trees,
// privacy grants. Plain values, parsed from the folder's JSON files; see docs/platform.md.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/json.h"
#include "platform/ax_value.h"

namespace vantle::platform {

// Simulated pids start above the kernel's largest possible pid (PID_MAX_LIMIT, 2^22), so they
// never name a real process.
inline constexpr int32_t kFirstSimulatedPid = 4194305;

// A state file's pid: a whole number within the range of pids; none for anything else (a
// fraction, 1e300, a string), so no value is cast into another meaning. Pure.
std::optional<int32_t> pidValue(const Json& v);

enum class ActivationPolicy { regular, accessory, prohibited };

// An attribute as the state declares it. Elements are named by their key within the app.
struct SimAttribute {
  AXValue value;                      // element entries are left empty; see `elements`
  std::vector<std::string> elements;  // keys of the elements this attribute holds
  bool isElement = false;             // a single element (not a list)
  bool isElementList = false;
};

// The attributes that every walk reads of every element, found by their slot in this list.
inline constexpr std::array<std::string_view, 9> kKnownAttributes = {
    "AXRole",  "AXSubrole", "AXTitle",   "AXDescription",      "AXValue",
    "AXEnabled", "AXFocused", "AXPlaceholderValue", "AXChildren"};

// The slot of `name` in kKnownAttributes; -1 when it has none.
int knownAttributeSlot(std::string_view name);

// One element of an app's tree.
struct SimElement {
  std::string key;  // "id" from the file, or the child-index path
  // By name, AXChildren included; ordered by name.
  std::vector<std::pair<std::string, SimAttribute>> attributes;
  // Where each of kKnownAttributes is in `attributes`; -1 when the element has none.
  std::array<int16_t, kKnownAttributes.size()> known{};

  // The attribute named `name`, or the one in slot `slot` of kKnownAttributes; none when absent.
  const SimAttribute* attribute(std::string_view name) const;
  const SimAttribute* knownAttribute(int slot) const {
    return known[static_cast<std::size_t>(slot)] < 0 ? nullptr : &attributes[static_cast<std::size_t>(known[static_cast<std::size_t>(slot)])].second;
  }
  // Sets the attributes (ordered by name, as a map gives them) and fills `known`.
  void setAttributes(std::map<std::string, SimAttribute> byName);

  std::vector<std::string> actions;
  std::set<std::string> settable;
  std::map<std::string, Json> reactions;  // action name -> list of changes (raw)
  int64_t delayMs = 0;                    // each message to it takes this long
  bool hang = false;                      // it never answers
  bool hidden = false;                    // left out of its parent's AXChildren until shown
  bool root = false;                      // the application element
  bool webArea = false;                   // its role is "AXWebArea"
};

struct SimTree {
  std::string root;    // key of the application element
  std::string source;  // the tree as declared (with its defaults): tells a changed tree apart
  std::unordered_map<std::string, SimElement> elements;  // by key; looked up for every message
};

// A code signature as the desktop declares it for one of its apps.
struct SimSignature {
  std::string identifier;
  std::string team;
  bool developerId = false;
};

struct SimApp {
  int32_t pid = 0;
  std::string name;
  std::string bundleId;
  std::string bundlePath;  // "/Applications/Mail.app"; "" when none
  std::string executable;  // full path of the executable; "" when none
  ActivationPolicy policy = ActivationPolicy::regular;
  bool hidden = false;
  bool terminated = false;
  bool finishedLaunching = true;
  bool hang = false;                            // the whole app stops answering Accessibility messages
  bool manualAccessibility = false;             // its tree is empty until "AXManualAccessibility" is set
  std::optional<double> launchDate;             // seconds since 1970
  std::optional<SimSignature> signature;        // none: unsigned
  bool updatedOnDisk = false;                   // its program file was replaced since it started
  std::optional<SimSignature> onDiskSignature;  // the replaced file's signature (none: unsigned)
  // Shared by every reading of the folder in which "apps.json" did not change.
  std::shared_ptr<const SimTree> tree = std::make_shared<const SimTree>();
};

// An app the simulated Mac can open (an application location known to the workspace).
struct SimInstalled {
  std::string bundleId;
  std::string name;
  std::string path;         // the bundle's location, ending in ".app"
  std::string open = "ok";  // "ok", "error" or "never" (the completion never comes)
  int64_t openDelayMs = 0;
  int64_t launchMs = 0;  // time from opening until it has finished launching
  bool forward = false;  // comes to the front even when opened in the background
  Json running;          // the running-app entry written when it is opened
  std::optional<std::string> version;  // the bundle's short version string; none when not given
};

struct SimWindow {
  int32_t ownerPid = 0;
  std::optional<double> layer;
  std::optional<double> alpha;
  std::optional<AXRect> bounds;
  std::string name;
  std::string color;  // "#RRGGBB": how a screen picture draws it; "" for the default
  Json declared;      // the entry as written: the window-list call copies its keys verbatim
};

struct SimDisplay {
  std::optional<uint32_t> id;  // none: the screen has no display number
  double x = 0, y = 0, width = 0, height = 0, scale = 1;
};

struct SimAutomation {
  int32_t status = -1744;      // what a check gives while the app runs
  int64_t checkMs = 0;         // how long a check takes
  std::optional<int32_t> ask;  // what the user chooses when asked (0 or -1743); none: no choice
  int64_t askMs = 0;           // how long the prompt stays on screen
};

struct SimGrants {
  bool accessibility = false;
  bool screenRecording = false;
  int32_t inputMonitoring = 2;  // IOHID access: 0 granted, 1 denied, 2 unknown
  int32_t contacts = 0;         // authorisation status 0..4
  int32_t calendar = 0;
  std::map<std::string, SimAutomation> automation;  // by bundle identifier
  std::map<std::string, std::string> prompts;       // kind -> "allow", "deny", "error", ...
};

// The folder's files as read, by name; a file that did not change is shared between readings.
using StateFiles = std::map<std::string, std::shared_ptr<const Json>>;

// The files that the snapshot below parses itself.
bool isSnapshotFile(std::string_view name);

struct DesktopState {
  // Numbers each reading of the folder in the process (0 for none): what was found in one
  // reading stays valid for as long as it is that reading.
  uint64_t serial = 0;
  std::vector<SimApp> running;  // the system's order
  std::optional<int32_t> front;
  std::vector<SimInstalled> installed;
  std::vector<SimWindow> windows;  // front to back
  bool windowListUnavailable = false;            // the window-list call fails
  std::map<std::string, std::string> handlers;  // the app location that opens links, by scheme
  std::vector<SimDisplay> displays;
  SimGrants grants;
  // Every *.json file of the folder, raw, by name: the input of the files' owners (the parse
  // below, and each facet for its own files). Everyone else asks the owner. A file kept as text
  // (isTextStateFile) is held as its bytes, a rawJson value, whether or not they are JSON.
  StateFiles files;

  // The file for its owner to parse: its JSON object, or the rawJson text of a file kept as
  // text; an empty object when it is missing or (parsed) is not an object.
  const Json& file(std::string_view name) const;
  const SimApp* app(int32_t pid) const;
  const SimInstalled* installedApp(const std::string& bundleId) const;
};

// True for the state files the desktop keeps as their text, unparsed: their owner parses the
// text straight into what it keeps, and a change is found by comparing bytes. "tap.json" is
// rewritten every 10 ms during a recording with the newest second of presses; a parsed copy of
// it (a node for every key and value) cost more than all the rest of each reading.
bool isTextStateFile(std::string_view name);

// Builds the state from the folder's files. It owns "apps.json", "displays.json" and
// "grants.json" and parses them here; every other file belongs to a facet (desktop_facet.h).
// A missing or unreadable file, or a malformed entry, counts as absent: never throws.
DesktopState parseDesktop(StateFiles files);

// A plain attribute value written as the state files write it (string, number, boolean,
// {"point"}, {"size"}, {"rect"}, {"url"}, {"error"}, null, lists of these). Never throws.
AXValue parseValue(const Json& value);

// Parses one element tree (the "ax" value of an app). Exposed for tests. Never throws.
SimTree parseTree(const Json& root);

}  // namespace vantle::platform
