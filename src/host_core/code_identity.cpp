#include "host_core/code_identity.h"

namespace vantle::CodeIdentity {

std::optional<AuditToken> auditToken(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  return platform::processToken(pid);
}

std::optional<platform::RunningCode> guest(const AuditToken& token) {
  return platform::runningCode(token);
}

std::optional<platform::RunningCode> guest(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  const auto token = auditToken(pid);
  if (!token) return std::nullopt;
  return guest(*token);
}

std::optional<platform::Requirement> requirement(std::string_view text) {
  return platform::Requirement::compile(text);
}

std::optional<pid_t> peerPid(int fd) {
  return platform::socketPeerPid(fd);
}

std::optional<AuditToken> peerToken(int fd) {
  auto token = platform::peerToken(fd);
  const auto pid = peerPid(fd);
  if (!token || !pid || token->pid != *pid) return std::nullopt;
  return token;
}

bool satisfies(const AuditToken& token, std::string_view requirementText) {
  const auto compiled = requirement(requirementText);
  if (!compiled) return false;
  const auto code = guest(token);
  if (!code) return false;
  return platform::checkValidity(*code, *compiled) == platform::SignStatus::ok;
}

std::optional<std::string> identifier(const platform::StaticCode& code) {
  if (!code.signature) return std::nullopt;
  return code.signature->identifier;
}

bool dynamicallyValid(const platform::RunningCode& code) {
  return platform::dynamicallyValid(code);
}

}  // namespace vantle::CodeIdentity
