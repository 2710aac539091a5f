// The system log: where the programs write the lines an administrator reads afterwards.
#pragma once

#include <string>

namespace vantle::platform {

// Whether a log line is also copied to standard error.
enum class LogCopy { none, standardError };

// Writes one notice line to the system log under `ident` (by convention
// "<bundle identifier>/<category>"), with the process id. With LogCopy::standardError the line
// also goes to standard error as "<ident>[<pid>]: <line>". Never fails; safe for concurrent use.
void systemLog(const std::string& ident, const std::string& line, LogCopy copy);

}  // namespace vantle::platform
