#include "platform/file_read.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/held_files.h"

namespace vantle::platform {

std::optional<std::string> readRegularFile(const std::string& path, std::size_t maxBytes) {
  // A device is not even opened (opening some has effects); the opened file is checked again.
  // A store's file that SQLite holds locks on is read through a descriptor that stays open.
  FileReading file(path, true);
  struct stat st {};
  if (!file.valid() || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > maxBytes) return std::nullopt;
  // The size fstat gave is all that is read: a file that claims less than it yields (a /proc
  // file, one still growing) is cut there.
  std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pread(file.get(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(done);
  return bytes;
}

}  // namespace vantle::platform
