// Code-signing checks of other processes and socket peers, over the platform's code signing.
// Stateless; nothing throws or logs; every failure gives none or false. Safe for concurrent use.
// The calls may read a program from disk, so make them where a wait does no harm.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/code_signing.h"

namespace vantle::CodeIdentity {

// A process pinned for checks; the stand-in for an audit token.
using AuditToken = platform::ProcessToken;

// The token of a process; none for pid <= 0 or a process that is gone.
std::optional<AuditToken> auditToken(pid_t pid);
// The running code of the process a token names; none when it is gone or cannot be read.
std::optional<platform::RunningCode> guest(const AuditToken& token);
std::optional<platform::RunningCode> guest(pid_t pid);
// The compiled requirement; none for text the platform does not compile.
std::optional<platform::Requirement> requirement(std::string_view text);
// The peer of a connected unix socket: its pid (none unless above 0), or its pinned token.
std::optional<pid_t> peerPid(int fd);
std::optional<AuditToken> peerToken(int fd);
// True when the process's running code is valid and satisfies the requirement text.
bool satisfies(const AuditToken& token, std::string_view requirementText);
// The signing identifier of a program file; none when it is unsigned.
std::optional<std::string> identifier(const platform::StaticCode& code);
// True while the running code is still valid as the program now on disk.
bool dynamicallyValid(const platform::RunningCode& code);

}  // namespace vantle::CodeIdentity
