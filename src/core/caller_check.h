// Whether the helper's parent is the signed assistant app that started it and talks to it:
// the app's signature, the same session and process group, and the other ends of the helper's
// standard input and output. Nothing throws or logs; a fact that cannot be established is false.
// All functions read process state only and are safe for concurrent use.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "platform/code_signing.h"

namespace vantle {

struct CallerFacts {
  pid_t parent = 1;             // 1 when the facts could not be gathered or the parent changed
  bool parentIsVantle = false;  // its running code satisfies CallerCheck::requirement()
  bool parentSession = false;   // same session and same process group as the helper
  bool parentPipes = false;     // it holds the other ends of the helper's descriptors 0 and 1
  friend bool operator==(const CallerFacts&, const CallerFacts&) = default;
};

namespace CallerCheck {

const std::string& appIdentifier();
const std::string& team();
// The Developer ID requirement for the app's identifier and the maker's team, built once.
const std::string& requirement();

// The facts about the current parent, gathered now.
CallerFacts live();
// True only for parent > 1 with all three facts true.
bool allows(const CallerFacts& facts);

// The pinned process, or none for pid <= 0 or a process that is gone.
std::optional<platform::ProcessToken> auditToken(pid_t pid);
// Whether the running code of the pinned process satisfies the requirement text.
bool satisfies(const platform::ProcessToken& token, const std::string& requirement);
// Whether the helper's descriptor `fd` is one end of a pipe or a connected unix socket whose
// other end is an open descriptor of process `pid`.
bool peerHeld(int fd, pid_t pid);

}  // namespace CallerCheck

}  // namespace vantle
