// Code signing, standing in for the system's: a program's signature is looked up by the SHA-256
// of its executable image in the signature registry ("<platformRoot()>/signatures.json", see
// docs/platform.md), and for simulated apps in the simulated desktop. Anything unregistered is
// unsigned, and every check fails closed. All functions are safe for concurrent use.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/pid_facts.h"

namespace vantle::platform {

// Outcome statuses of validity checks, with the system's numbers.
namespace SignStatus {
inline constexpr std::int32_t ok = 0;
inline constexpr std::int32_t staticCodeChanged = -67034;  // the running program's file changed on disk
inline constexpr std::int32_t requirementFailed = -67050;  // signed, but not as the requirement asks
inline constexpr std::int32_t unsigned_ = -67062;          // no signature at all
inline constexpr std::int32_t guestInvalid = -67063;       // no such running code
}  // namespace SignStatus

// What a signature says about a program.
struct Signature {
  std::string identifier;    // signing identifier (the bundle identifier for apps)
  std::string team;          // team identifier of the signing certificate
  bool developerId = false;  // signed with a Developer ID certificate
  friend bool operator==(const Signature&, const Signature&) = default;
};

// A compiled requirement. Only the Developer ID form the system builds compiles:
//   identifier "<id>" and anchor apple generic and certificate 1[field.1.2.840.113635.100.6.2.6]
//   /* exists */ and certificate leaf[field.1.2.840.113635.100.6.1.13] /* exists */ and
//   certificate leaf[subject.OU] = <team>
// It is satisfied by a Developer ID signature with exactly that identifier and team.
class Requirement {
 public:
  // None for any other text (fail closed).
  static std::optional<Requirement> compile(std::string_view text);
  bool satisfiedBy(const Signature& signature) const;
  const std::string& identifier() const { return identifier_; }
  const std::string& team() const { return team_; }

 private:
  std::string identifier_;
  std::string team_;
};

// A process pinned for code checks (the stand-in for an audit token).
struct ProcessToken {
  pid_t pid = 0;
  PinnedProcess pinned;  // empty for a simulated app
};

// The code a process runs, read once (the stand-in for a running code object).
struct RunningCode {
  pid_t pid = 0;
  std::optional<Signature> running;  // signature of the running image; none = unsigned
  std::string programPath;           // where its program file is (or was) on disk
  bool imageIsProgramFile = false;   // the file at programPath is the running image
  bool simulated = false;
  std::optional<Signature> simulatedOnDisk;  // simulated apps: signature of the program file now
};

// A program file on disk (the stand-in for a static code object).
struct StaticCode {
  std::string path;
  std::optional<Signature> signature;  // none = unsigned
};

// The token of a running process; none for pid <= 0 or a process that is gone.
std::optional<ProcessToken> processToken(pid_t pid);
// The token of a connected unix socket's peer, pinned by the kernel; none for other descriptors.
std::optional<ProcessToken> peerToken(int fd);

// Reads the running code of a process: its image's hash, then checks the process still runs.
// None (fail closed) also when the process runs code besides its image and system libraries
// (runsOnlyItsOwnCode): a preload or audit library, or an executable mapping of another file.
std::optional<RunningCode> runningCode(const ProcessToken& token);
// The program file the process was started from, as it is on disk now. None when it is gone.
std::optional<StaticCode> staticCode(const RunningCode& code);
// The program file at `path`; none when it cannot be read (simulated program paths included).
std::optional<StaticCode> staticCodeAtPath(const std::string& path);

// SignStatus::ok when the running code satisfies the requirement; staticCodeChanged when its
// program file was replaced since it started; unsigned_ or requirementFailed otherwise.
std::int32_t checkValidity(const RunningCode& code, const Requirement& requirement);
// SignStatus::ok when the file's signature satisfies the requirement.
std::int32_t checkValidity(const StaticCode& code, const Requirement& requirement);
// True when the running image is signed and is the same program (identifier and team) as the
// file now on disk: an older build of it still running after an update, never a stranger.
bool dynamicallyValid(const RunningCode& code);

// The signature registered for a file digest (lowercase hex SHA-256); none when unregistered or
// the registry is missing or unreadable.
std::optional<Signature> registeredSignature(const std::string& sha256);

// The simulated desktop answers for its own apps (pids above the kernel's pid_max).
struct SimulatedCode {
  std::optional<Signature> running;  // signature of the image the app runs; none = unsigned
  bool updatedOnDisk = false;        // its program file was replaced since it started
  std::optional<Signature> onDisk;   // signature of the program file now (read when updatedOnDisk)
  std::string programPath;
};
using SimulatedIdentitySource = std::function<std::optional<SimulatedCode>(pid_t)>;
// Registers the desktop's answer; none means "no such simulated app". Replaces any earlier one.
void setSimulatedIdentitySource(SimulatedIdentitySource source);

}  // namespace vantle::platform
