/*
 * Gathers facts about processes from the kernel: the peer of a socket, the program image a process
 * runs with its SHA-256, and its open descriptors. To read an image, the process is pinned by a
 * pidfd, its /proc entry is read, and only then is it checked to be still running; a pid reused in
 * between thus cannot pass off another program's image. Digests share one cache, keyed by the
 * file's identity, size and times and guarded by cacheLock.
 */
#include "platform/pid_facts.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

#include "base/unique_fd.h"
#include "platform/held_files.h"
#include "platform/loadable_module.h"
#include "platform/sha256.h"

namespace vantle::platform {

namespace {

#ifndef SO_PEERPIDFD
constexpr int SO_PEERPIDFD = 77;  // Linux 6.5 and later
#endif

using Fd = UniqueFd;

// Times are joined into nanoseconds: 2 s and 5 ns give 2,000,000,005. The change time is included
// because a program can set a modification time back, which itself moves the change time.
FileKey keyOf(const struct stat& st) {
  return {st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec,
          st.st_ctim.tv_sec * 1'000'000'000LL + st.st_ctim.tv_nsec};
}

struct FileKeyLess {
  bool operator()(const FileKey& a, const FileKey& b) const {
    return std::tie(a.dev, a.ino, a.size, a.mtimeNs, a.ctimeNs) <
           std::tie(b.dev, b.ino, b.size, b.mtimeNs, b.ctimeNs);
  }
};

// Held for a lookup or a store, not while hashing, so a large file does not hold up other threads.
// Two threads may then hash the same file and store the same digest.
std::mutex cacheLock;
std::map<FileKey, std::string, FileKeyLess>& digestCache() {
  static std::map<FileKey, std::string, FileKeyLess> cache;
  return cache;
}

std::optional<std::string> hashDescriptor(int fd) {
  std::optional<Sha256> made;
  // Without the hashing library there is no digest, as for a file that cannot be read: the image
  // then matches no signature.
  try {
    made.emplace();
  } catch (const ModuleUnavailable&) {
    return std::nullopt;
  }
  Sha256& hasher = *made;
  std::vector<unsigned char> chunk(1 << 20);
  off_t at = 0;
  for (;;) {
    // pread takes its own offset, so the descriptor's position is neither relied on nor moved.
    const ssize_t n = ::pread(fd, chunk.data(), chunk.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    hasher.update(chunk.data(), static_cast<std::size_t>(n));
    at += n;
  }
  return toHex(hasher.finish());
}

// Hashes an open regular file, through the cache.
std::optional<FileDigest> digestOpenFile(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const FileKey key = keyOf(st);
  {
    std::lock_guard guard(cacheLock);
    if (auto it = digestCache().find(key); it != digestCache().end()) return FileDigest{key, it->second};
  }
  auto hex = hashDescriptor(fd);
  if (!hex) return std::nullopt;
  // A file written while it was read is not trusted: its key must not have moved.
  struct stat after {};
  if (::fstat(fd, &after) != 0 || !(keyOf(after) == key)) return std::nullopt;
  std::lock_guard guard(cacheLock);
  digestCache()[key] = *hex;
  return FileDigest{key, *hex};
}

}  // namespace

// Copies share one descriptor, and the last of them to go closes it. A negative number holds
// nothing.
SharedFd::SharedFd(int fd)
    : fd_(fd >= 0 ? std::shared_ptr<const int>(new int(fd),
                                               [](const int* p) {
                                                 ::close(*p);
                                                 delete p;
                                               })
                  : nullptr) {}

// Read once, so a later change of the setting is not seen while the program runs.
pid_t kernelPidMax() {
  static const pid_t value = [] {
    std::ifstream in("/proc/sys/kernel/pid_max");
    long v = 0;
    if (!(in >> v) || v <= 0) v = 4'194'304;  // the kernel's own ceiling
    return static_cast<pid_t>(v);
  }();
  return value;
}

// The kernel gives out no pid above its limit, so larger numbers are free for simulated processes.
// With a limit of 32768, 32769 is simulated and 32768 is not.
bool isSimulatedPid(pid_t pid) {
  return pid > kernelPidMax();
}

// The pidfd goes on meaning this one process even after it ends and its number is given to
// another. None when the process is already gone.
std::optional<PinnedProcess> pinProcess(pid_t pid) {
  if (pid <= 0 || isSimulatedPid(pid)) return std::nullopt;
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return std::nullopt;
  return PinnedProcess{pid, SharedFd(fd)};
}

bool stillRunning(const PinnedProcess& process) {
  if (!process.pidfd) return false;
  // Signal 0 delivers nothing and only checks that the process could be signalled. A process this
  // one has no permission to signal therefore also gives false.
  return ::syscall(SYS_pidfd_send_signal, process.pidfd.get(), 0, nullptr, 0) == 0;
}

// The kernel recorded these credentials when the connection was made, so the process may have
// ended since.
std::optional<pid_t> socketPeerPid(int fd) {
  struct ucred cred {};
  socklen_t length = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof cred)
    return std::nullopt;
  if (cred.pid <= 0) return std::nullopt;
  return cred.pid;
}

std::optional<PinnedProcess> socketPeer(int fd) {
  const auto pid = socketPeerPid(fd);
  if (!pid) return std::nullopt;
  int pidfd = -1;
  socklen_t length = sizeof pidfd;
  // This pidfd comes from the socket itself, which leaves no moment for the pid to be reused
  // between reading and pinning it.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERPIDFD, &pidfd, &length) == 0 && length == sizeof pidfd &&
      pidfd >= 0) {
    return PinnedProcess{*pid, SharedFd(pidfd)};
  }
  // Older kernels: pin the pid now; the check that the peer still runs follows every read.
  return pinProcess(*pid);
}

std::optional<ExecutableImage> runningImage(const PinnedProcess& process) {
  if (!process.pidfd) return std::nullopt;
  const std::string exe = "/proc/" + std::to_string(process.pid) + "/exe";
  char target[4096];
  const ssize_t n = ::readlink(exe.c_str(), target, sizeof target);
  // readlink cuts a long target short without an error, so a full buffer is taken as a cut path
  // and refused.
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target) return std::nullopt;
  ExecutableImage image;
  image.path.assign(target, static_cast<std::size_t>(n));
  constexpr std::string_view kDeleted = " (deleted)";
  // Any program file may be a store's file or index that SQLite locks: see held_files.h.
  FileReading file(exe, true);
  if (!file.valid()) return std::nullopt;
  // The exe link opens the very file being run, even when its path now names another file or none,
  // so the digest is that of the running program.
  auto digest = digestOpenFile(file.get());
  if (!digest) return std::nullopt;
  struct stat st {};
  // The kernel adds this ending to the path of a removed file, but a file may really bear such a
  // name. The ending is kept only if the full path leads to the file just hashed; otherwise it is
  // cut off and the image marked deleted.
  if (image.path.ends_with(kDeleted) &&
      (::stat(image.path.c_str(), &st) != 0 || !(keyOf(st) == digest->key))) {
    image.path.resize(image.path.size() - kDeleted.size());
    image.deleted = true;
  }
  image.key = digest->key;
  image.sha256 = digest->sha256;
  // Checked after the reads: had the process ended earlier, the /proc entry could have belonged to
  // a new process with its pid.
  if (!stillRunning(process)) return std::nullopt;
  return image;
}

std::optional<FileDigest> fileDigest(const std::string& path) {
  FileReading file(path, true);
  if (!file.valid()) return std::nullopt;
  return digestOpenFile(file.get());
}

namespace {

// The access mode in /proc/<pid>/fdinfo/<number>; -1 when it cannot be read.
int accessModeOf(pid_t pid, const std::string& number) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/fdinfo/" + number);
  std::string key;
  while (in >> key) {
    if (key == "flags:") {
      std::string octal;
      in >> octal;
      try {
        // The flags are written in octal, and the mask leaves the access mode: 0100001 gives 1,
        // which is O_WRONLY.
        return static_cast<int>(std::stol(octal, nullptr, 8)) & O_ACCMODE;
      } catch (const std::exception&) {
        return -1;
      }
    }
    // Drops the rest of a line with another key, so the next word read is again a key.
    std::getline(in, key);
  }
  return -1;
}

}  // namespace

// An empty list can also mean that the process is gone or its folder may not be read.
std::vector<OpenDescriptor> openDescriptors(pid_t pid) {
  std::vector<OpenDescriptor> list;
  if (pid <= 0) return list;
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return list;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    struct stat st {};
    // stat follows the link to the open file, pipe or socket itself. A descriptor closed since it
    // was listed fails here and is left out.
    if (::stat((folder + "/" + entry->d_name).c_str(), &st) != 0) continue;
    OpenDescriptor d{st.st_mode, st.st_dev, st.st_ino, -1};
    // Both ends of a pipe have the same device and inode, so only the access mode tells the reader
    // from the writer. Other kinds keep -1.
    if (S_ISFIFO(st.st_mode)) d.accessMode = accessModeOf(pid, entry->d_name);
    list.push_back(d);
  }
  ::closedir(dir);
  return list;
}

// Asks the kernel's socket diagnostics for the socket with this inode and returns the inode of the
// socket connected to it; none when it has no peer or the query fails.
std::optional<ino_t> unixSocketPeer(ino_t inode) {
  Fd sock(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (sock.get() < 0) return std::nullopt;
  struct {
    nlmsghdr header;
    unix_diag_req request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  // Without the dump flag the kernel answers for the one inode asked about, not with a list of
  // sockets.
  message.header.nlmsg_flags = NLM_F_REQUEST;
  message.request.sdiag_family = AF_UNIX;
  message.request.udiag_states = ~0u;
  message.request.udiag_ino = static_cast<__u32>(inode);
  message.request.udiag_show = UDIAG_SHOW_PEER;
  // All bits set means that no cookie is known, so the kernel matches by inode alone.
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
    // An inode that names no socket is answered with an error message, which is of another type.
    if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY) return std::nullopt;
    auto* answer = static_cast<unix_diag_msg*>(NLMSG_DATA(h));
    // The request carries 32 bits of the inode; comparing with the full value refuses an answer
    // about another socket.
    if (answer->udiag_ino != inode) continue;
    // What remains after the fixed part of the answer is the room its attributes take.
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

// Links are resolved to a real path, which fails when the program's file has been removed since it
// started.
std::optional<std::string> ownExecutablePath() {
  std::error_code error;
  auto path = std::filesystem::canonical("/proc/self/exe", error);
  if (error) return std::nullopt;
  return path.string();
}

}  // namespace vantle::platform
