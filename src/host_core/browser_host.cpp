#include "host_core/browser_host.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "host_core/browser_host_policy.h"
#include "host_core/code_identity.h"
#include "host_core/host_relay.h"
#include "host_core/native_frames.h"
#include "platform/home.h"
#include "platform/system_log.h"

namespace vantle::BrowserHost {

namespace {

std::string startedLine(const BrowserParent& parent) {
  std::string line =
      "started by " + parent.bundleId + " of team " + parent.teamId + " (pid " + std::to_string(parent.pid);
  if (parent.checked == BrowserParent::Checked::running) {
    line += "): its running code carries that signature";
  } else {
    line += "): it was updated on disk and waits for a relaunch, so its bundle was checked";
  }
  return line;
}

}  // namespace

void openStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

void log(const std::string& line) {
  static const std::string ident = std::string(BrowserHostPolicy::identifier()) + "/host";
  platform::systemLog(ident, line, platform::LogCopy::none);
  NativeFrames::writeAll(2, "vantle-browser-host: " + line + "\n");
}

std::optional<std::string> home() {
  auto folder = platform::userHomeFolder();
  if (!folder || folder->front() != '/') return std::nullopt;
  return folder;
}

std::string hello(std::string_view origin, const BrowserParent& parent) {
  return HostMessages::hello(origin, parent.bundleId, parent.teamId, parent.pid);
}

int main(const std::vector<std::string>& arguments, const LogFunction& log) {
  if (arguments.size() < 2 || !BrowserHostPolicy::allows(arguments[1])) {
    log("refused: the caller's origin is not the Vantle extension");
    return HostExit::refused;
  }
  const std::string& origin = arguments[1];

  const ParentDecision decision = ParentCheck::decide(ParentCheck::live());
  if (const auto* refusal = std::get_if<ParentRefusal>(&decision)) {
    log("refused: " + refusal->line);
    return HostExit::refused;
  }
  const auto& parent = std::get<BrowserParent>(decision);
  log(startedLine(parent));

  const auto homeFolder = home();
  if (!homeFolder) {
    log("cannot run: the home folder is unknown");
    return HostExit::unavailable;
  }
  const auto socketPath =
      BrowserHostPolicy::socketPath(*homeFolder, platform::userTemporaryFolder());
  if (!socketPath) {
    log("cannot run: the bridge's socket path is over " + std::to_string(BrowserHostPolicy::socketPathMax) +
        " bytes, in the home folder and in the temp folder");
    return HostExit::unavailable;
  }
  const std::string requirement =
      BrowserHostPolicy::requirement(BrowserHostPolicy::bridgeIdentifier(), BrowserHostPolicy::team());

  HostRelay::Setup setup;
  setup.input = 0;
  setup.output = 1;
  setup.socketPath = *socketPath;
  setup.hello = hello(origin, parent);
  setup.isBridge = [requirement](int fd) {
    const auto token = CodeIdentity::peerToken(fd);
    return token && CodeIdentity::satisfies(*token, requirement);
  };
  setup.retry = 2.0;
  setup.log = log;
  HostRelay relay(std::move(setup));
  const HostRelay::End end = relay.run();
  log(end == HostRelay::End::bridgeLost ? "the app closed the connection"
                                        : "the browser closed the connection");
  return HostExit::done;
}

}  // namespace vantle::BrowserHost
