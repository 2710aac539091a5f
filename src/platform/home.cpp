#include "platform/home.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace vantle::platform {

namespace {

std::optional<std::string> lookUpHomeFolder() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || found->pw_dir[0] == '\0') {
    return std::nullopt;
  }
  return std::string(found->pw_dir);
}

}  // namespace

// The user database is read once: a process's user does not change, and each lookup costs a
// dozen system calls (the name service's socket, its configuration, the password file).
std::optional<std::string> userHomeFolder() {
  static const std::optional<std::string> home = lookUpHomeFolder();
  return home;
}

std::string homeFolder() {
  return userHomeFolder().value_or("/");
}

std::optional<std::string> userTemporaryFolder() {
  const uid_t uid = getuid();
  std::string folder = "/run/user/" + std::to_string(uid);
  struct stat st {};
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid || (st.st_mode & 077) != 0) {
    return std::nullopt;
  }
  return folder;
}

std::string platformRoot() {
  return homeFolder() + "/.vantle-platform";
}

}  // namespace vantle::platform
