// The control lines: the fixed role and process tables of the control service, the role word, the
// name, quoting, the one-line rendering of an element, and the test for the assistant's own
// processes. Pure; safe for concurrent use.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "controls/control_node.h"

namespace vantle::Controls {

// Roles that are actionable.
const std::set<std::string, std::less<>>& controlRoles();
// Containers and decorations that give no line unless named.
const std::set<std::string, std::less<>>& quietRoles();
// Text-entry roles.
const std::set<std::string, std::less<>>& fieldRoles();
// Roles whose press only opens a menu.
const std::set<std::string, std::less<>>& opensMenu();
// Folded process names, executables and bundle identifiers of the password agents.
const std::set<std::string, std::less<>>& passwordAgents();
// Bundle identifiers of system interface agents never taken for an alert (compared exactly).
const std::set<std::string, std::less<>>& shellAgents();

// Whether the folded executable, bundle identifier or name of `process` is a password agent.
bool isPasswordAgent(const ControlProcess& process);

// The lower-case word for the element's role and subrole ("button", "password field", ...).
std::string word(const ControlFacts& facts);

// The title when it is not blank, else the label when it is not blank, else "" (untrimmed).
std::string name(const ControlFacts& facts);

// The text as one double-quoted line of at most `limit` characters plus "..." when cut.
std::string quoted(std::string_view text, std::size_t limit);

// The element's line without indentation, with `ref` after the word when given.
std::string line(const ControlFacts& facts, const std::optional<std::string>& ref);

// Whether the process is the helper, its parent (`own`) or the assistant app.
bool isVantle(const ControlProcess& process, const std::set<int32_t>& own);

// Whether a bundle identifier is the assistant app's or lies under it ("<id>." prefix).
bool isVantleBundleId(std::string_view bundleId);

}  // namespace vantle::Controls
