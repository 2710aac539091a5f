#include "controls/controls_walk.h"

#include <algorithm>

#include "controls/control_text.h"
#include "controls/controls.h"

namespace vantle {

namespace {

constexpr int kMaxDepth = 59;
constexpr int kMaxIndent = 12;
constexpr std::size_t kMaxChildren = 2000;

bool isTextLike(const std::string& role) {
  return role == "AXStaticText" || role == "AXHeading" || role == "AXImage";
}

class Walker {
 public:
  explicit Walker(const ControlsWalk& walk) : walk_(walk) {}

  // Whether the subtree of `node` holds a secure text field.
  bool visit(const ControlNodePtr& node, int depth, int said) {
    if (read_.truncated) return false;
    if (static_cast<int>(read_.entries.size()) >= walk_.maxLines || visited_ >= walk_.maxNodes ||
        walk_.now() >= walk_.deadline) {
      read_.truncated = true;
      return false;
    }
    ++visited_;
    if (depth > kMaxDepth) return false;
    FactsRead got = node->facts();
    if (!got.facts) return false;
    const ControlFacts& facts = *got.facts;
    if (facts.role == "AXMenuBar") return false;

    const bool named = !Controls::name(facts).empty();
    const bool actionable =
        Controls::controlRoles().count(facts.role) ||
        ((facts.role == "AXGroup" || facts.role == "AXImage" || facts.role == "AXStaticText") && named &&
         hasPress(*node));
    const bool sheetLike =
        facts.role == "AXSheet" ||
        (facts.role == "AXWindow" && (facts.subrole == "AXDialog" || facts.subrole == "AXSystemDialog"));
    const std::size_t start = read_.entries.size();
    const bool silent = (Controls::quietRoles().count(facts.role) || facts.role == "AXMenu") && !named &&
                        facts.role != "AXWebArea";
    bool line = false;
    if (silent) {
      line = false;
    } else if (actionable) {
      line = true;
    } else if (isTextLike(facts.role) && !named) {
      line = !controls::trimmed(facts.value.value_or(""), true).empty();
    } else {
      line = true;
    }
    if (line)
      read_.entries.push_back({std::min(said, kMaxIndent), facts, actionable ? node : nullptr, false, false});
    const int childSaid = line ? said + 1 : said;

    bool secure = facts.subrole == "AXSecureTextField";
    auto children = node->children();
    const bool cut = children.size() > kMaxChildren;
    if (cut) children.resize(kMaxChildren);
    for (const auto& child : children) secure = visit(child, depth + 1, childSaid) || secure;
    if (cut) read_.truncated = true;

    if (sheetLike) {
      if (secure) {
        read_.passwordSheet = true;
        for (std::size_t i = start; i < read_.entries.size(); ++i) read_.entries[i].inPasswordSheet = true;
      } else if (read_.truncated) {
        for (std::size_t i = start; i < read_.entries.size(); ++i) read_.entries[i].inUnfinishedSheet = true;
      }
    }
    return secure;
  }

  ControlsRead take() { return std::move(read_); }

 private:
  static bool hasPress(ControlNode& node) {
    auto actions = node.actions();
    return std::find(actions.begin(), actions.end(), "AXPress") != actions.end();
  }

  const ControlsWalk& walk_;
  ControlsRead read_;
  int visited_ = 0;
};

}  // namespace

std::pair<ControlsRead, ControlStatus> ControlsWalk::run(ControlNode& app) const {
  const auto view = app.holdView();
  auto windows = app.windows();
  if (windows.empty()) return {ControlsRead{}, app.facts().status};
  Walker walker(*this);
  for (const auto& window : windows) walker.visit(window, 0, 0);
  return {walker.take(), ControlStatus::ok};
}

}  // namespace vantle
