// vantle-browser-host: the browser's native-messaging host.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host_core/browser_host.h"

int main(int argc, char** argv) {
  vantle::BrowserHost::openStandardDescriptors();
  ::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> arguments(argv, argv + argc);
  const int status = vantle::BrowserHost::main(arguments, vantle::BrowserHost::log);
  // Relay threads may still be blocked in a read; end without unwinding under them.
  std::fflush(nullptr);
  std::_Exit(status);
}
