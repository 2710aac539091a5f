#include "controls/control_match.h"

#include "controls/control_text.h"
#include "controls/controls.h"
#include "core/text.h"

namespace vantle::controls {

namespace {

// `text` without a trailing `tail`, then without spaces at both ends; unchanged without the tail.
std::string dropTail(std::string text, std::string_view tail) {
  if (text.size() < tail.size() || text.compare(text.size() - tail.size(), tail.size(), tail) != 0)
    return text;
  text.resize(text.size() - tail.size());
  return trimmed(text, false);
}

}  // namespace

std::string plainName(std::string_view text) {
  std::string plain = collapsed(folded(text));
  plain = dropTail(std::move(plain), "\u2026");
  return dropTail(std::move(plain), "...");
}

bool sameName(std::string_view a, std::string_view b) {
  return plainName(a) == plainName(b);
}

bool roleFits(const ControlFacts& facts, std::string_view role) {
  // Spaces and tabs only: the word is trimmed of these, not of other white space.
  std::size_t begin = role.find_first_not_of(" \t");
  std::size_t end = role.find_last_not_of(" \t");
  std::string w = begin == std::string_view::npos ? "" : folded(role.substr(begin, end - begin + 1));
  const std::string foldedRole = folded(facts.role);
  if (folded(Controls::word(facts)) == w || foldedRole == w || foldedRole == folded("AX" + std::string(role)))
    return true;
  if (w == "textbox" || w == "field" || w == "text box" || w == "input")
    return Controls::fieldRoles().count(facts.role);
  if (w == "toggle" || w == "switch" || w == "checkbox") return facts.role == "AXCheckBox";
  if (w == "tab" || w == "radio" || w == "radio button") return facts.role == "AXRadioButton";
  if (w == "menuitem") return facts.role == "AXMenuItem";
  return false;
}

}  // namespace vantle::controls
