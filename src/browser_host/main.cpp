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
  // The host's work is done: end without running static destructors.
  std::fflush(nullptr);
  std::_Exit(status);
}
