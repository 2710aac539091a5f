#include "platform/system_log.h"

#include <syslog.h>

#include <mutex>

namespace vantle::platform {

void systemLog(const std::string& ident, const std::string& line, LogCopy copy) {
  static std::mutex lock;
  // openlog keeps the pointer it is given: the text lives here until the next ident replaces it.
  static std::string openIdent;
  static int openOptions = -1;
  const int options = LOG_PID | (copy == LogCopy::standardError ? LOG_PERROR : 0);
  std::lock_guard guard(lock);
  if (ident != openIdent || options != openOptions) {
    ::closelog();
    openIdent = ident;
    openOptions = options;
    ::openlog(openIdent.c_str(), options, LOG_USER);
  }
  ::syslog(LOG_NOTICE, "%s", line.c_str());
}

}  // namespace vantle::platform
