/*
 * Finds out whose signed program a process or file is, and whether it meets a requirement. A pid
 * or socket becomes a ProcessToken, runningCode reads from it which image runs, staticCode gives
 * the file now on disk, and checkValidity and dynamicallyValid judge the results. Real images get
 * their signature from the registry by content hash, simulated apps from the registered source.
 * Code that cannot be read gives an empty optional, while unsigned code gives a result without a
 * signature.
 */
#include "platform/code_signing.h"

#include <sys/stat.h>

#include <algorithm>
#include <mutex>

#include "platform/code_signing_registry.h"
#include "platform/foreign_code.h"

namespace vantle::platform {

namespace {

constexpr std::string_view kIdentifierPrefix = "identifier \"";
constexpr std::string_view kDeveloperIdMiddle =
    "\" and anchor apple generic and certificate 1[field.1.2.840.113635.100.6.2.6] /* exists */ "
    "and certificate leaf[field.1.2.840.113635.100.6.1.13] /* exists */ and certificate leaf[subject.OU] = ";

bool isTeamChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
         c == '_';
}

std::mutex sourceLock;
// Returns the shared object itself, so callers must hold sourceLock while they use the reference.
SimulatedIdentitySource& simulatedSource() {
  static SimulatedIdentitySource source;
  return source;
}

std::optional<SimulatedCode> askSimulated(pid_t pid) {
  SimulatedIdentitySource source;
  {
    std::lock_guard guard(sourceLock);
    // Copied so that the source runs outside the lock: it may be slow, or set another source,
    // without blocking on sourceLock.
    source = simulatedSource();
  }
  if (!source) return std::nullopt;
  return source(pid);
}

bool sameProgram(const Signature& a, const Signature& b) {
  return a.identifier == b.identifier && a.team == b.team && a.developerId == b.developerId;
}

}  // namespace

// With identifier "a.b" and team T1, the prefix is cut, the closing quote is found at 3 and a.b is
// kept. The rest must then start with the fixed middle, which itself begins with that quote, and
// what is left, T1, is the team.
std::optional<Requirement> Requirement::compile(std::string_view text) {
  if (!text.starts_with(kIdentifierPrefix)) return std::nullopt;
  text.remove_prefix(kIdentifierPrefix.size());
  const auto quote = text.find('"');
  if (quote == 0 || quote == std::string_view::npos) return std::nullopt;
  Requirement requirement;
  requirement.identifier_ = std::string(text.substr(0, quote));
  text.remove_prefix(quote);
  if (!text.starts_with(kDeveloperIdMiddle)) return std::nullopt;
  text.remove_prefix(kDeveloperIdMiddle.size());
  // The team must run to the end of the text. A space is not a team character, so a further clause
  // after it makes the whole text fail.
  if (text.empty() || !std::all_of(text.begin(), text.end(), isTeamChar)) return std::nullopt;
  requirement.team_ = std::string(text);
  return requirement;
}

bool Requirement::satisfiedBy(const Signature& signature) const {
  return signature.developerId && signature.identifier == identifier_ && signature.team == team_;
}

std::optional<ProcessToken> processToken(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  if (isSimulatedPid(pid)) {
    if (!askSimulated(pid)) return std::nullopt;
    return ProcessToken{pid, {}};
  }
  auto pinned = pinProcess(pid);
  if (!pinned) return std::nullopt;
  return ProcessToken{pid, std::move(*pinned)};
}

std::optional<ProcessToken> peerToken(int fd) {
  auto peer = socketPeer(fd);
  if (!peer) return std::nullopt;
  // Braced initialisers are evaluated left to right, so the pid is read before the peer is moved
  // from.
  return ProcessToken{peer->pid, std::move(*peer)};
}

std::optional<RunningCode> runningCode(const ProcessToken& token) {
  RunningCode code;
  code.pid = token.pid;
  // A token without a pidfd is accepted only for a simulated pid; a real process must be pinned.
  if (!token.pinned.pidfd) {
    if (!isSimulatedPid(token.pid)) return std::nullopt;
    const auto simulated = askSimulated(token.pid);
    if (!simulated) return std::nullopt;
    code.simulated = true;
    code.running = simulated->running;
    code.programPath = simulated->programPath;
    code.imageIsProgramFile = !simulated->updatedOnDisk;
    code.simulatedOnDisk = simulated->updatedOnDisk ? simulated->onDisk : simulated->running;
    return code;
  }
  const auto image = runningImage(token.pinned);
  // A signed image with a library of someone else's injected is not that signed program.
  if (!image || !runsOnlyItsOwnCode(token.pinned, *image)) return std::nullopt;
  code.running = registeredSignature(image->sha256);
  code.programPath = image->path;
  struct stat st {};
  // Device and inode are compared because a new file renamed over the path has the same name but
  // is not the running image.
  code.imageIsProgramFile = !image->deleted && ::stat(image->path.c_str(), &st) == 0 &&
                            st.st_dev == image->key.dev && st.st_ino == image->key.ino;
  return code;
}

std::optional<StaticCode> staticCode(const RunningCode& code) {
  if (code.simulated) return StaticCode{code.programPath, code.simulatedOnDisk};
  // The file is the running image, so its signature is reused without hashing the file again.
  if (code.imageIsProgramFile) return StaticCode{code.programPath, code.running};
  return staticCodeAtPath(code.programPath);
}

std::optional<StaticCode> staticCodeAtPath(const std::string& path) {
  const auto digest = fileDigest(path);
  if (!digest) return std::nullopt;
  return StaticCode{path, registeredSignature(digest->sha256)};
}

std::int32_t checkValidity(const RunningCode& code, const Requirement& requirement) {
  // The order decides the status when several apply: an unsigned program whose file was replaced
  // gives -67062, a signed one -67034 even if its signature meets the requirement.
  if (!code.running) return SignStatus::unsigned_;
  if (!code.imageIsProgramFile) return SignStatus::staticCodeChanged;
  return requirement.satisfiedBy(*code.running) ? SignStatus::ok : SignStatus::requirementFailed;
}

std::int32_t checkValidity(const StaticCode& code, const Requirement& requirement) {
  if (!code.signature) return SignStatus::unsigned_;
  return requirement.satisfiedBy(*code.signature) ? SignStatus::ok : SignStatus::requirementFailed;
}

bool dynamicallyValid(const RunningCode& code) {
  if (!code.running) return false;
  // For a program file that was not replaced this is the running signature itself, so the
  // comparison matters only after an update.
  const auto onDisk = staticCode(code);
  return onDisk && onDisk->signature && sameProgram(*code.running, *onDisk->signature);
}

std::optional<Signature> registeredSignature(const std::string& sha256) {
  return SignatureRegistry::lookup(sha256);
}

void setSimulatedIdentitySource(SimulatedIdentitySource source) {
  // A call that copied the former source may still be running when this returns, so whatever that
  // source uses must outlive the call.
  std::lock_guard guard(sourceLock);
  simulatedSource() = std::move(source);
}

}  // namespace vantle::platform
