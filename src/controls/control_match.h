// How the control find, the menu-path lookup and the guide's search compare names and roles.
// Pure; safe for concurrent use.
#pragma once

#include <string>
#include <string_view>

#include "controls/control_node.h"

namespace vantle::controls {

// The plain name form: folded, white space runs made one space, then one trailing "…" and then
// one trailing "..." dropped, the ends trimmed.
std::string plainName(std::string_view text);

// Whether the plain forms of both names are equal.
bool sameName(std::string_view a, std::string_view b);

// Whether the element's role fits the role word a find names ("button", "AXButton", "toggle", ...).
bool roleFits(const ControlFacts& facts, std::string_view role);

}  // namespace vantle::controls
