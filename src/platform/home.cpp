#include "platform/home.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace vantle::platform {

std::optional<std::string> userHomeFolder() {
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
