// Starting another program and leaving it to run, as the system's child-process objects do: the
// child gets the null device on standard input, output and error, no other descriptor of this
// process, no blocked or ignored signal, and is reaped when it ends by a thread that waits for
// that one child only.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace vantle::platform {

class Desktop;

// Starts `program` with `arguments` (argv[0] is the program's path) and this process's
// environment. Never waits for it. The child's pid; none when it could not be started (a missing
// or non-executable file). On the simulated desktop a start also runs the changes that
// "programs.json" declares for that program (see docs/platform.md) and logs a "start" effect.
// Safe for concurrent use.
std::optional<pid_t> startProgram(const std::string& program, const std::vector<std::string>& arguments,
                                  Desktop& desktop);

// How many programs this process started have not ended (been reaped) yet.
std::size_t startedRunning();

}  // namespace vantle::platform
