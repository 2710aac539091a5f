/*
 * Binds the bridge's record of functions to the running system, in one static record built on
 * first use and shared by reference. The host check runs on the accept queue, so its requirement
 * text relies on C++ initialising a function's static once even when threads race.
 */
#include "bridge/bridge_setup.h"

#include <unistd.h>

#include "build_settings.h"
#include "host_core/browser_host.h"
#include "host_core/browser_host_policy.h"
#include "host_core/code_identity.h"
#include "platform/home.h"
#include "platform/system_log.h"

namespace vantle::bridge {
namespace {

// The Developer ID requirement of the browser host, built once.
const std::string& hostRequirement() {
  static const std::string text =
      BrowserHostPolicy::requirement(BrowserHostPolicy::identifier(), BrowserHostPolicy::team());
  return text;
}

std::optional<SocketPlace> liveSocketPath() {
  auto home = BrowserHost::home();
  if (!home) return std::nullopt;
  auto path = BrowserHostPolicy::socketPath(*home, platform::userTemporaryFolder());
  if (!path) return std::nullopt;
  // The added slash stops a sibling folder from matching: with home /home/a, the path /home/ab/s
  // is outside. For a path outside home, BridgeSocket::open checks the folder but neither creates
  // it nor changes its mode.
  std::string prefix = home->ends_with('/') ? *home : *home + "/";
  return SocketPlace{*path, path->starts_with(prefix)};
}

bool liveIsHost(int fd) {
  // A peer without a readable token counts as not the host.
  auto token = CodeIdentity::peerToken(fd);
  return token && CodeIdentity::satisfies(*token, hostRequirement());
}

void liveLog(const std::string& line) {
  static const std::string ident = std::string(settings::helperBundleId) + "/bridge";
  platform::systemLog(ident, line, platform::LogCopy::none);
}

}  // namespace

const BridgeSetup& BridgeSetup::live() {
  static const BridgeSetup setup{
      .socketPath = liveSocketPath,
      .caller = [] { return CallerCheck::live(); },
      .parent = [] { return ::getppid(); },
      .isHost = liveIsHost,
      .log = liveLog,
      .helloWithin = 5.0,
      .peer = [](int fd) { return CodeIdentity::peerPid(fd); },
  };
  return setup;
}

}  // namespace vantle::bridge
