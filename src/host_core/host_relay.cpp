#include "host_core/host_relay.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <thread>
#include <vector>

#include "host_core/browser_host_policy.h"
#include "host_core/native_frames.h"

namespace vantle {

namespace {

bool passesToApp(const std::string& kind) {
  return kind == "hello" || kind == "res" || kind == "evt";
}

}  // namespace

HostRelay::End HostRelay::run() {
  std::thread(&HostRelay::fromBrowser, this).detach();
  std::thread(&HostRelay::toBrowser, this).detach();
  finished_.acquire();
  drops_.flush();
  std::lock_guard guard(lock_);
  if (bridge_ >= 0) ::shutdown(bridge_, SHUT_RDWR);
  return *ended_;
}

void HostRelay::finish(End end) {
  std::lock_guard guard(lock_);
  if (ended_) return;
  ended_ = end;
  finished_.release();
}

bool HostRelay::hasEnded() {
  std::lock_guard guard(lock_);
  return ended_.has_value();
}

void HostRelay::pause() const {
  std::this_thread::sleep_for(std::chrono::duration<double>(setup_.retry));
}

// Frames decoded from one read are checked one by one, then go out together in one write under
// one hold of the lock: a burst of small frames costs one system call, not one per frame.
void HostRelay::fromBrowser() {
  FrameReader reader(setup_.input, NativeFrames::fromExtensionMax);
  std::vector<Passed> batch;
  int dropsWhileWaiting = 0;
  while (auto frame = reader.next()) {
    if (frame->isSkipped()) {
      drops_.note("browser: too large", "dropped a frame from the browser over 7000000 bytes");
    } else if (const auto kind = HostRelay::kind(frame->body); !kind || !passesToApp(*kind)) {
      drops_.note("browser: kind",
                  "dropped a frame from the browser that is not a hello, an answer or an event");
    } else {
      batch.push_back({std::move(frame->body), *kind == "hello"});
    }
    if (reader.hasReady() || batch.empty()) continue;
    if (!toApp(batch, dropsWhileWaiting)) {
      finish(End::bridgeLost);
      return;
    }
    for (auto& passed : batch) reader.recycle(std::move(passed.body));
    batch.clear();
  }
  finish(End::browserClosed);
}

bool HostRelay::toApp(std::vector<Passed>& batch, int& dropsWhileWaiting) {
  std::unique_lock guard(lock_);
  if (bridge_ >= 0) {
    std::vector<std::string_view> bodies;
    bodies.reserve(batch.size());
    for (const auto& passed : batch) bodies.emplace_back(passed.body);
    return NativeFrames::writeFrames(bridge_, bodies);
  }
  // Not connected: the latest hello is held, everything else is dropped.
  int dropped = 0;
  for (auto& passed : batch) {
    if (passed.hello) {
      pendingHello_ = std::move(passed.body);
    } else {
      ++dropped;
    }
  }
  guard.unlock();
  if (dropped > 0 && dropsWhileWaiting == 0) {
    setup_.log("the app is not connected yet: frames other than the hello wait for nothing and are dropped");
  }
  dropsWhileWaiting += dropped;
  return true;
}

int HostRelay::connectToBridge() {
  bool waitingLogged = false;
  for (;;) {
    if (hasEnded()) return -1;
    const int fd = connect(setup_.socketPath);
    if (fd < 0) {
      if (!waitingLogged) setup_.log("waiting for the Vantle app");
      waitingLogged = true;
      pause();
      continue;
    }
    if (!setup_.isBridge(fd)) {
      setup_.log("hung up on the socket's server: it is not Vantle's signed helper");
      ::close(fd);
      pause();
      continue;
    }
    std::unique_lock guard(lock_);
    if (ended_) {
      guard.unlock();
      ::close(fd);
      return -1;
    }
    std::vector<std::string_view> hellos{setup_.hello};
    if (pendingHello_) hellos.emplace_back(*pendingHello_);
    const bool written = NativeFrames::writeFrames(fd, hellos);
    if (written) {
      bridge_ = fd;
      pendingHello_.reset();
      guard.unlock();
      setup_.log("connected to the app");
      return fd;
    }
    guard.unlock();
    ::close(fd);
    setup_.log(
        "the app hung up before the hello went: ending, so the browser's next connect starts a new host");
    finish(End::bridgeLost);
    return -1;
  }
}

// Like fromBrowser, the requests decoded from one read go to the browser in one write.
void HostRelay::toBrowser() {
  const int fd = connectToBridge();
  if (fd < 0) return;
  End end = End::bridgeLost;
  FrameReader reader(fd, NativeFrames::fromExtensionMax);
  std::vector<std::string> batch;
  const auto flush = [&] {
    std::vector<std::string_view> bodies(batch.begin(), batch.end());
    const bool written = NativeFrames::writeFrames(setup_.output, bodies);
    for (auto& body : batch) reader.recycle(std::move(body));
    batch.clear();
    return written;
  };
  while (auto frame = reader.next()) {
    if (frame->isSkipped()) {
      drops_.note("app: too large", "dropped a frame from the app over 7000000 bytes");
    } else if (HostRelay::kind(frame->body) != "req") {
      drops_.note("app: kind", "dropped a frame from the app that is not a request");
    } else if (frame->body.size() <= NativeFrames::toExtensionMax) {
      batch.push_back(std::move(frame->body));
    } else {
      // Requests read before this one go first.
      if (!flush()) {
        end = End::browserClosed;
        break;
      }
      drops_.note("app: request too large", "refused a request of " + std::to_string(frame->body.size()) +
                                                " bytes: Chrome takes at most " +
                                                std::to_string(NativeFrames::toExtensionMax));
      if (const auto answer = HostRelay::tooLarge(frame->body)) {
        std::unique_lock guard(lock_);
        const bool written = NativeFrames::writeFrame(fd, *answer);
        guard.unlock();
        if (!written) break;
      }
    }
    if (reader.hasReady() || batch.empty()) continue;
    if (!flush()) {
      end = End::browserClosed;
      break;
    }
  }
  {
    std::lock_guard guard(lock_);
    bridge_ = -1;
  }
  ::close(fd);
  finish(end);
}

int HostRelay::connect(const std::string& path) {
  if (path.size() > BrowserHostPolicy::socketPathMax) return -1;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace vantle
