// The vantle-browser-host program: checks its caller's origin and its parent browser, finds
// the bridge socket, introduces itself and relays until either side closes. Every outcome is
// one log line and an exit status (HostExit).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host_core/parent_check.h"

namespace vantle::BrowserHost {

using LogFunction = std::function<void(const std::string&)>;

// The whole run; returns the exit status. `arguments` starts with the program path.
int main(const std::vector<std::string>& arguments, const LogFunction& log);

// Makes sure descriptors 0, 1 and 2 are open (on /dev/null when closed), so nothing the host
// opens later takes one of their numbers.
void openStandardDescriptors();

// One log line to the system log (category "host") and to standard error, prefixed
// "vantle-browser-host: ". Safe for concurrent use.
void log(const std::string& line);

// The real user's home folder from the password database; none when missing or not absolute.
std::optional<std::string> home();

// The host hello body for an accepted parent.
std::string hello(std::string_view origin, const BrowserParent& parent);

}  // namespace vantle::BrowserHost
