#include "platform/foreign_code.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "base/unique_fd.h"

namespace vantle::platform {

namespace {

// A kernel file reports no size: read it to its end, refusing more than `maxBytes`.
std::optional<std::string> readKernelFile(const std::string& path, std::size_t maxBytes) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) return std::nullopt;
  std::string text;
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return text;
    if (text.size() + static_cast<std::size_t>(n) > maxBytes) return std::nullopt;
    text.append(chunk, static_cast<std::size_t>(n));
  }
}

bool namesInjectedLibrary(std::string_view environment) {
  std::size_t at = 0;
  while (at < environment.size()) {
    std::size_t end = environment.find('\0', at);
    if (end == std::string_view::npos) end = environment.size();
    const std::string_view entry = environment.substr(at, end - at);
    for (std::string_view name : {"LD_PRELOAD=", "LD_AUDIT="}) {
      if (entry.starts_with(name) && entry.size() > name.size()) return true;
    }
    at = end + 1;
  }
  return false;
}

// A file a system library may come from: regular, the mapped inode, root's, written by root only.
bool isSystemLibrary(const std::string& path, unsigned long long inode) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return st.st_ino == inode && st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Every executable file mapping of /proc/<pid>/maps is the image or a system library.
bool mapsOnlyKnownCode(const std::string& maps, const ExecutableImage& image) {
  std::istringstream lines(maps);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string range, perms, offset, device;
    unsigned long long inode = 0;
    if (!(fields >> range >> perms >> offset >> device >> inode)) return false;
    if (perms.size() < 3 || perms[2] != 'x' || inode == 0) continue;  // not code, or not a file
    std::string path;
    std::getline(fields >> std::ws, path);
    if (inode == image.key.ino && (path == image.path || path == image.path + " (deleted)")) continue;
    if (!isSystemLibrary(path, inode)) return false;
  }
  return true;
}

}  // namespace

bool runsOnlyItsOwnCode(const PinnedProcess& process, const ExecutableImage& image) {
  const std::string proc = "/proc/" + std::to_string(process.pid);
  const auto environment = readKernelFile(proc + "/environ", 1 << 20);
  if (!environment || namesInjectedLibrary(*environment)) return false;
  const auto maps = readKernelFile(proc + "/maps", 16 << 20);
  if (!maps || !mapsOnlyKnownCode(*maps, image)) return false;
  return stillRunning(process);
}

}  // namespace vantle::platform
