// The bare control read that bench_controls.py sets beside "ax.controls": the same lines from a
// walk of the app's tree as parsed from apps.json, with nothing between the walk and the parsed
// tree. It reads one request per line on standard input and writes one answer line each:
//   {"id":"<the line>","ok":true,"result":{"lines":[...],"truncated":false}}
// References are numbered "c<n>b"; the driver compares lines with the references masked.
// It covers what the benchmark's trees hold (no element ids, references or hidden elements).
// Usage: controls_walk APPS_JSON BUNDLE_ID MAX_LINES
#include <algorithm>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "controls/control_text.h"
#include "controls/controls.h"

namespace {

using Json = nlohmann::json;

constexpr int kMaxNodes = 6000;
constexpr int kMaxIndent = 12;

std::string text(const Json& def, const char* key) {
  auto it = def.find(key);
  return it != def.end() && it->is_string() ? it->get<std::string>() : "";
}

vantle::ControlFacts factsOf(const Json& def) {
  vantle::ControlFacts f;
  f.role = text(def, "role");
  f.subrole = text(def, "subrole");
  f.title = text(def, "title");
  f.label = text(def, "description");
  f.placeholder = text(def, "placeholder");
  if (auto it = def.find("value"); it != def.end() && it->is_string()) f.value = it->get<std::string>();
  if (auto it = def.find("enabled"); it != def.end() && it->is_boolean()) f.enabled = it->get<bool>();
  if (auto it = def.find("focused"); it != def.end() && it->is_boolean()) f.focused = it->get<bool>();
  return f;
}

bool presses(const Json& def) {
  auto it = def.find("actions");
  if (it == def.end() || !it->is_array()) return false;
  for (const auto& a : *it)
    if (a == "AXPress") return true;
  return false;
}

struct Walk {
  explicit Walk(int lines) : maxLines(lines) {}

  int maxLines;
  int visited = 0;
  int refs = 0;
  bool truncated = false;
  std::vector<std::string> lines;

  void visit(const Json& def, int said) {
    if (truncated) return;
    if (static_cast<int>(lines.size()) >= maxLines || visited >= kMaxNodes) {
      truncated = true;
      return;
    }
    ++visited;
    const vantle::ControlFacts f = factsOf(def);
    if (f.role == "AXMenuBar") return;
    const bool named = !vantle::Controls::name(f).empty();
    const bool actionable =
        vantle::Controls::controlRoles().count(f.role) ||
        ((f.role == "AXGroup" || f.role == "AXImage" || f.role == "AXStaticText") && named && presses(def));
    const bool silent =
        (vantle::Controls::quietRoles().count(f.role) || f.role == "AXMenu") && !named && f.role != "AXWebArea";
    const bool textLike = f.role == "AXStaticText" || f.role == "AXHeading" || f.role == "AXImage";
    bool line = !silent;
    if (!silent && !actionable && textLike && !named)
      line = !vantle::controls::trimmed(f.value.value_or(""), true).empty();
    if (line) {
      std::optional<std::string> ref;
      if (actionable) ref = "c" + std::to_string(++refs) + "b";
      lines.push_back(std::string(2 * static_cast<std::size_t>(std::min(said, kMaxIndent)), ' ') +
                      vantle::Controls::line(f, ref));
    }
    if (auto it = def.find("children"); it != def.end() && it->is_array())
      for (const auto& child : *it) visit(child, line ? said + 1 : said);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: controls_walk APPS_JSON BUNDLE_ID MAX_LINES\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  std::stringstream text;
  text << in.rdbuf();
  const Json apps = Json::parse(text.str());
  const Json* tree = nullptr;
  for (const auto& app : apps["running"])
    if (app.value("bundleId", "") == argv[2]) tree = &app["ax"];
  if (tree == nullptr) return 2;
  const int maxLines = std::stoi(argv[3]);

  std::string request;
  while (std::getline(std::cin, request)) {
    Walk walk(maxLines);
    for (const auto& window : (*tree)["children"])
      if (window.value("role", "") == "AXWindow") walk.visit(window, 0);
    Json answer = {{"id", request}, {"ok", true}, {"result", {{"lines", walk.lines}, {"truncated", walk.truncated}}}};
    std::cout << answer.dump() << '\n' << std::flush;
  }
  return 0;
}
