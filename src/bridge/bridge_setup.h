// What the bridge needs from the system, as a record of functions, so the session and the gate
// run unchanged against test doubles. `BridgeSetup::live()` is the one used by the helper.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

#include "core/caller_check.h"

namespace vantle::bridge {

// Where the socket lives, and whether the helper owns (creates and tightens) its folder.
struct SocketPlace {
  std::string path;
  bool ownsFolder = false;
};

struct BridgeSetup {
  // Where to listen; nothing when no usable path exists.
  std::function<std::optional<SocketPlace>()> socketPath;
  // Facts about the helper's parent process (the caller check).
  std::function<CallerFacts()> caller;
  // The helper's parent process id.
  std::function<pid_t()> parent;
  // Whether the peer of an accepted socket is the signed browser host. Called off the main
  // thread; must be safe for concurrent use.
  std::function<bool(int fd)> isHost;
  // Writes one log line. Safe for concurrent use.
  std::function<void(const std::string& line)> log;
  // Seconds an accepted client has for its first frame; also the longest a refused one is held.
  double helloWithin = 5.0;
  // The process id of a connected socket's peer, if known.
  std::function<std::optional<pid_t>(int fd)> peer;

  // The helper's own setup: the home-folder socket (or the temporary-folder fallback), the
  // live caller check, getppid, the host's signing requirement, the system log (category
  // "bridge"), 5 seconds for the hello, and the kernel's peer credentials.
  static const BridgeSetup& live();
};

}  // namespace vantle::bridge
