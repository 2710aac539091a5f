#include "core/caller_check.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include "build_settings.h"
#include "platform/unique_fd.h"

namespace vantle {

namespace {

using Fd = platform::UniqueFd;

CallerFacts failed() {
  return {};
}

// One open descriptor of another process, as /proc shows it.
struct Descriptor {
  struct stat st {};
  int accessMode = -1;  // O_RDONLY, O_WRONLY or O_RDWR; -1 when unknown
};

int accessModeOf(pid_t pid, const std::string& number) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/fdinfo/" + number);
  std::string key;
  while (in >> key) {
    if (key == "flags:") {
      std::string octal;
      in >> octal;
      return static_cast<int>(std::stol(octal, nullptr, 8)) & O_ACCMODE;
    }
    std::getline(in, key);
  }
  return -1;
}

std::vector<Descriptor> descriptors(pid_t pid) {
  std::vector<Descriptor> list;
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return list;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    Descriptor d;
    if (::stat((folder + "/" + entry->d_name).c_str(), &d.st) != 0) continue;
    if (S_ISFIFO(d.st.st_mode)) d.accessMode = accessModeOf(pid, entry->d_name);
    list.push_back(d);
  }
  ::closedir(dir);
  return list;
}

// The inode of the socket at the other end of the unix socket with inode `inode`, from the
// kernel's socket diagnostics; none when it has no peer or the kernel does not say.
std::optional<ino_t> unixPeerInode(ino_t inode) {
  Fd sock(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (sock.get() < 0) return std::nullopt;
  struct {
    nlmsghdr header;
    unix_diag_req request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;
  message.request.sdiag_family = AF_UNIX;
  message.request.udiag_states = ~0u;
  message.request.udiag_ino = static_cast<__u32>(inode);
  message.request.udiag_show = UDIAG_SHOW_PEER;
  message.request.udiag_cookie[0] = message.request.udiag_cookie[1] = ~0u;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(sock.get(), &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) <
      0) {
    return std::nullopt;
  }
  alignas(nlmsghdr) char buffer[8192];
  ssize_t n;
  do {
    n = ::recv(sock.get(), buffer, sizeof buffer, 0);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return std::nullopt;
  for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, static_cast<unsigned>(n));
       h = NLMSG_NEXT(h, n)) {
    if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY) return std::nullopt;
    auto* answer = static_cast<unix_diag_msg*>(NLMSG_DATA(h));
    if (answer->udiag_ino != inode) continue;
    int length = static_cast<int>(h->nlmsg_len - NLMSG_LENGTH(sizeof *answer));
    for (auto* a = reinterpret_cast<rtattr*>(answer + 1); RTA_OK(a, length); a = RTA_NEXT(a, length)) {
      if (a->rta_type == UNIX_DIAG_PEER && RTA_PAYLOAD(a) >= sizeof(__u32)) {
        __u32 peer = 0;
        std::memcpy(&peer, RTA_DATA(a), sizeof peer);
        if (peer == 0) return std::nullopt;
        return static_cast<ino_t>(peer);
      }
    }
  }
  return std::nullopt;
}

bool holdsOtherPipeEnd(const struct stat& mine, int myMode, pid_t pid) {
  const int wanted = myMode == O_RDONLY ? O_WRONLY : myMode == O_WRONLY ? O_RDONLY : -1;
  if (wanted < 0) return false;
  for (const auto& d : descriptors(pid)) {
    if (S_ISFIFO(d.st.st_mode) && d.st.st_dev == mine.st_dev && d.st.st_ino == mine.st_ino &&
        (d.accessMode == wanted || d.accessMode == O_RDWR)) {
      return true;
    }
  }
  return false;
}

bool holdsSocketPeer(const struct stat& mine, pid_t pid) {
  const auto peer = unixPeerInode(mine.st_ino);
  if (!peer) return false;
  for (const auto& d : descriptors(pid)) {
    if (S_ISSOCK(d.st.st_mode) && d.st.st_dev == mine.st_dev && d.st.st_ino == *peer) return true;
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
