#include "platform/private_folders.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace vantle::platform {

void makePrivateFolders(const std::string& path) {
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (!part.empty() && part.back() != '/') {
      if (::mkdir(part.c_str(), 0700) == 0) {
        ::chmod(part.c_str(), 0700);  // mkdir's mode is cut by the umask
      } else {
        const int error = errno;
        struct stat st {};
        if (error != EEXIST || ::stat(part.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
          throw std::system_error(error == EEXIST ? ENOTDIR : error, std::generic_category(), "private folder");
        }
      }
    }
    if (slash == std::string::npos) return;
  }
}

}  // namespace vantle::platform
