#include "core/caller_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "build_settings.h"
#include "platform/pid_facts.h"

namespace vantle {

namespace {

CallerFacts failed() {
  return {};
}

bool holdsOtherPipeEnd(const struct stat& mine, int myMode, pid_t pid) {
  const int wanted = myMode == O_RDONLY ? O_WRONLY : myMode == O_WRONLY ? O_RDONLY : -1;
  if (wanted < 0) return false;
  for (const auto& d : platform::openDescriptors(pid)) {
    if (S_ISFIFO(d.mode) && d.dev == mine.st_dev && d.ino == mine.st_ino &&
        (d.accessMode == wanted || d.accessMode == O_RDWR)) {
      return true;
    }
  }
  return false;
}

bool holdsSocketPeer(const struct stat& mine, pid_t pid) {
  const auto peer = platform::unixSocketPeer(mine.st_ino);
  if (!peer) return false;
  for (const auto& d : platform::openDescriptors(pid)) {
    if (S_ISSOCK(d.mode) && d.dev == mine.st_dev && d.ino == *peer) return true;
  }
  return false;
}

}  // namespace

const std::string& CallerCheck::appIdentifier() {
  static const std::string value(settings::appBundleId);
  return value;
}

const std::string& CallerCheck::team() {
  static const std::string value(settings::teamId);
  return value;
}

const std::string& CallerCheck::requirement() {
  static const std::string text =
      "identifier \"" + appIdentifier() +
      "\" and anchor apple generic and certificate 1[field.1.2.840.113635.100.6.2.6] "
      "/* exists */ and certificate leaf[field.1.2.840.113635.100.6.1.13] /* exists "
      "*/ and certificate leaf[subject.OU] = " +
      team();
  return text;
}

CallerFacts CallerCheck::live() {
  const pid_t parent = ::getppid();
  if (parent <= 1) return failed();
  const auto token = auditToken(parent);
  if (!token || token->pid != parent) return failed();
  CallerFacts facts;
  facts.parent = parent;
  facts.parentIsVantle = satisfies(*token, requirement());
  const pid_t parentSession = ::getsid(parent);
  facts.parentSession =
      parentSession >= 0 && ::getsid(0) == parentSession && ::getpgrp() == ::getpgid(parent);
  facts.parentPipes = peerHeld(0, parent) && peerHeld(1, parent);
  // The parent must still be the process the facts were read from.
  if (::getppid() != parent || (token->pinned.pidfd && !platform::stillRunning(token->pinned)))
    return failed();
  return facts;
}

bool CallerCheck::allows(const CallerFacts& facts) {
  return facts.parent > 1 && facts.parentIsVantle && facts.parentSession && facts.parentPipes;
}

std::optional<platform::ProcessToken> CallerCheck::auditToken(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  return platform::processToken(pid);
}

bool CallerCheck::satisfies(const platform::ProcessToken& token, const std::string& requirement) {
  const auto compiled = platform::Requirement::compile(requirement);
  if (!compiled) return false;
  const auto code = platform::runningCode(token);
  if (!code) return false;
  return platform::checkValidity(*code, *compiled) == platform::SignStatus::ok;
}

bool CallerCheck::peerHeld(int fd, pid_t pid) {
  if (pid <= 0) return false;
  struct stat mine {};
  if (::fstat(fd, &mine) != 0) return false;
  if (S_ISSOCK(mine.st_mode)) return holdsSocketPeer(mine, pid);
  if (!S_ISFIFO(mine.st_mode)) return false;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  return holdsOtherPipeEnd(mine, flags & O_ACCMODE, pid);
}

}  // namespace vantle
