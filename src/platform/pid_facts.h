// Facts about other processes, read from the kernel: pinned handles (pidfds), socket peers and
// the running executable image. Every call fails closed (none or false) and never throws.
// All functions are safe for concurrent use.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantle::platform {

// An open descriptor, closed when the last copy goes.
class SharedFd {
 public:
  SharedFd() = default;
  explicit SharedFd(int fd);
  int get() const { return fd_ ? *fd_ : -1; }
  explicit operator bool() const { return get() >= 0; }

 private:
  std::shared_ptr<const int> fd_;
};

// One process pinned by a pidfd: the pid cannot name another process while the handle is alive.
struct PinnedProcess {
  pid_t pid = 0;
  SharedFd pidfd;
};

// Pins `pid` with pidfd_open. None for pid <= 0, a simulated pid, or a process that is gone.
std::optional<PinnedProcess> pinProcess(pid_t pid);

// True while the pinned process has not exited. Read facts about it through /proc/<pid>, then
// ask this: a true answer means the facts came from that same process.
bool stillRunning(const PinnedProcess& process);

// The kernel's largest pid. Pids above it belong to the simulated desktop.
pid_t kernelPidMax();
bool isSimulatedPid(pid_t pid);

// The process at the other end of a connected unix socket, pinned at connect time when the
// kernel can (SO_PEERPIDFD), else by its SO_PEERCRED pid. None for any other descriptor.
std::optional<PinnedProcess> socketPeer(int fd);
// The peer's pid from SO_PEERCRED; none unless above 0.
std::optional<pid_t> socketPeerPid(int fd);

// Identity of a file's contents as far as a cache may trust it (device, inode, size, times).
struct FileKey {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  long long mtimeNs = 0;
  long long ctimeNs = 0;
  friend bool operator==(const FileKey&, const FileKey&) = default;
};

// The image a process runs: the path its executable had (without the kernel's " (deleted)"
// mark) and the SHA-256 of the image itself, read through /proc/<pid>/exe (so a file replaced
// on disk since the start does not stand in for it).
struct ExecutableImage {
  std::string path;
  bool deleted = false;  // the running file no longer has a name on disk
  FileKey key;
  std::string sha256;  // lowercase hex
};
std::optional<ExecutableImage> runningImage(const PinnedProcess& process);

// The SHA-256 (lowercase hex) of the regular file at `path`, with its key. Results are cached by
// file key, so an unchanged large program is hashed once per process. None when the file cannot
// be read or hashed.
struct FileDigest {
  FileKey key;
  std::string sha256;
};
std::optional<FileDigest> fileDigest(const std::string& path);

// One open descriptor of another process: the type, device and inode of what it refers to and,
// for a pipe, the access mode it was opened with (O_RDONLY, O_WRONLY or O_RDWR; -1 otherwise or
// when unknown).
struct OpenDescriptor {
  mode_t mode = 0;
  dev_t dev = 0;
  ino_t ino = 0;
  int accessMode = -1;
};
// Every open descriptor of `pid` that can be read; empty when the process is gone or its
// descriptors cannot be read.
std::vector<OpenDescriptor> openDescriptors(pid_t pid);

// The inode of the socket at the other end of the unix socket with inode `inode`, from the
// kernel's socket diagnostics; none when it has no peer or the kernel does not say.
std::optional<ino_t> unixSocketPeer(ino_t inode);

// This process's executable with symbolic links resolved; none when unknown.
std::optional<std::string> ownExecutablePath();

}  // namespace vantle::platform
