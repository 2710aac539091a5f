#include "host_core/host_relay.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <span>
#include <utility>

#include "host_core/browser_host_policy.h"
#include "platform/cpu_share.h"
#include "platform/pipe_capacity.h"
#include "platform/sockets.h"

namespace vantle {

namespace {

constexpr std::size_t kPipeHolds = 1 << 20;  // an unprivileged process's default pipe limit

bool passesToApp(const std::string& kind) {
  return kind == "hello" || kind == "res" || kind == "evt";
}

// Makes a descriptor non-blocking for a scope, then gives back its flags.
class NonBlocking {
 public:
  explicit NonBlocking(int fd) : fd_(fd), flags_(::fcntl(fd, F_GETFL)) {
    if (changes()) ::fcntl(fd_, F_SETFL, flags_ | O_NONBLOCK);
  }
  ~NonBlocking() {
    if (changes()) ::fcntl(fd_, F_SETFL, flags_);
  }
  NonBlocking(const NonBlocking&) = delete;
  NonBlocking& operator=(const NonBlocking&) = delete;

 private:
  bool changes() const { return flags_ >= 0 && (flags_ & O_NONBLOCK) == 0; }
  int fd_;
  int flags_;
};

// A unix stream socket connected to `path`, close-on-exec and non-blocking when asked; or -1.
int connectTo(const std::string& path, bool nonBlocking) {
  if (path.size() > BrowserHostPolicy::socketPathMax) return -1;
  const int fd = platform::openLocalStream(nonBlocking);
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

// Reads what `fd` has into `decoder`, a chunk at a time while each read fills what it asked for
// and `more()` holds, and hands each frame completed to `pass` with its check's result. The rest
// of a body at least a chunk long is read straight into place, and `check` checks it as it
// arrives, while its bytes are fresh in the cache: only the last read's bytes are left to check
// once it is whole. False at end of input or on a read error.
template <typename Pass, typename More>
bool readFrames(int fd, std::vector<char>& chunk, FrameDecoder& decoder, JsonScan::Stream& check,
                std::vector<Frame>& frames, Pass pass, More more) {
  for (;;) {
    const std::span<char> room = decoder.room(chunk.size());
    const std::span<char> into = room.empty() ? std::span<char>(chunk) : room;
    const ssize_t n = ::read(fd, into.data(), into.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n <= 0) return false;
    const auto got = static_cast<std::size_t>(n);
    if (!room.empty()) {
      decoder.filled(got, frames);
      if (frames.empty()) {
        check.advance(decoder.collected());
      } else {  // the body is whole
        auto checked = check.finish(frames.front().body);
        check.reset();
        pass(std::move(frames.front()), std::move(checked));
      }
    } else {
      decoder.append(std::string_view(chunk.data(), got), frames);
      for (Frame& frame : frames) {
        auto checked = frame.isSkipped() ? std::nullopt : JsonScan::scan(frame.body, kMaxJsonDepth);
        pass(std::move(frame), std::move(checked));
      }
    }
    frames.clear();
    if (got < into.size() || !more()) return true;
  }
}

}  // namespace

HostRelay::End HostRelay::run() {
  const NonBlocking input(setup_.input);
  const NonBlocking output(setup_.output);
  // The browser's pipes made to hold a large frame whole: a frame written into a pipe of the
  // default 64 KiB waits on each of the reader's reads, one poll and one write per piece.
  platform::widenPipe(setup_.output, kPipeHolds);
  platform::widenPipe(setup_.input, kPipeHolds);
  watches_ = platform::usableCpus() > 1;
  nextAttempt_ = Clock::now();
  while (!finished()) {
    if (bridge_ < 0 && !ended_ && Clock::now() >= nextAttempt_) attemptConnect();
    writeQueues();
    if (finished()) break;
    pollOnce();
  }
  drops_.flush();
  if (bridge_ >= 0) {
    ::shutdown(bridge_, SHUT_RDWR);  // the helper sees the end at once
    ::close(bridge_);
    bridge_ = -1;
  }
  return *ended_;
}

bool HostRelay::finished() const {
  return ended_ && (draining_ == nullptr || draining_->empty());
}

void HostRelay::end(End why, const FrameQueue* drain) {
  if (!ended_) {
    ended_ = why;
    draining_ = drain;
  } else if (drain == nullptr) {
    draining_ = nullptr;
  }
}

bool HostRelay::writing(const FrameQueue& queue) const {
  return !queue.empty() && (!ended_ || draining_ == &queue);
}

bool HostRelay::readBrowser() const {
  return !ended_ && toApp_.bytes() < queueBound;
}

// The host's own too-large answers also join the queue toward the app. Browser frames alone
// never take it past twice the bound, so only a flood of refused requests whose answers the
// app does not read stops the app's side here.
bool HostRelay::readApp() const {
  return !ended_ && bridge_ >= 0 && toBrowser_.bytes() < queueBound && toApp_.bytes() < 2 * queueBound;
}

void HostRelay::attemptConnect() {
  const int fd = connectTo(setup_.socketPath, true);
  if (fd >= 0 && setup_.isBridge(fd)) {
    // The hellos go first: no browser frame can be queued before them.
    bridge_ = fd;
    toApp_.push(setup_.hello);
    if (pendingHello_) toApp_.push(std::move(*pendingHello_));
    pendingHello_.reset();
    introducedAt_ = toApp_.pushedTotal();
    return;
  }
  if (fd < 0) {
    if (!waitingLogged_) setup_.log("waiting for the Vantle app");
    waitingLogged_ = true;
  } else {
    setup_.log("hung up on the socket's server: it is not Vantle's signed helper");
    ::close(fd);
  }
  nextAttempt_ =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(setup_.retry));
}

// Waits until a wanted descriptor is ready (or the next connection attempt is due), then reads
// what arrived. A descriptor with nothing wanted of it is left out, so a hang-up on it cannot
// wake the loop again and again.
void HostRelay::pollOnce() {
  const auto wanted = [](int fd, short events) { return pollfd{events != 0 ? fd : -1, events, 0}; };
  pollfd fds[3] = {
      wanted(setup_.input, readBrowser() ? POLLIN : 0),
      wanted(setup_.output, writing(toBrowser_) ? POLLOUT : 0),
      wanted(bridge_, static_cast<short>((readApp() ? POLLIN : 0) | (writing(toApp_) ? POLLOUT : 0))),
  };
  int timeout = -1;
  if (bridge_ < 0 && !ended_) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(nextAttempt_ - Clock::now());
    timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
  }
  const bool watch = std::exchange(emptied_, false) && watches_ && bridge_ >= 0 && !ended_;
  if (waitReady(fds, timeout, watch) <= 0) return;  // interrupted, or the attempt is due
  constexpr short writable = POLLOUT | POLLERR | POLLHUP | POLLNVAL;
  if ((fds[1].revents & writable) != 0) browserFull_ = false;
  if ((fds[2].revents & writable) != 0) appFull_ = false;
  if (fds[0].revents != 0) takeFromBrowser();
  if ((fds[2].revents & ~POLLOUT) != 0 && readApp()) takeFromApp();
}

int HostRelay::waitReady(pollfd (&fds)[3], int timeout, bool watch) {
  if (watch) {
    const auto until = Clock::now() + answerWatch;
    do {
      const int ready = ::poll(fds, 3, 0);
      if (ready != 0) return ready;
    } while (Clock::now() < until);
  }
  return ::poll(fds, 3, timeout);
}

void HostRelay::takeFromBrowser() {
  const bool open = readFrames(
      setup_.input, chunk_, fromBrowser_, browserCheck_, frames_,
      [this](Frame frame, std::optional<JsonScan::TopLevel> checked) { passToApp(std::move(frame), checked); },
      [this] { return readBrowser(); });
  // What the browser sent before it closed still goes to the app.
  if (!open) end(End::browserClosed, &toApp_);
}

void HostRelay::takeFromApp() {
  const bool open = readFrames(
      bridge_, chunk_, fromApp_, appCheck_, frames_,
      [this](Frame frame, std::optional<JsonScan::TopLevel> checked) {
        passToBrowser(std::move(frame), checked);
      },
      [this] { return readApp(); });
  // The requests read before the app closed still go to the browser.
  if (!open) end(End::bridgeLost, &toBrowser_);
}

void HostRelay::passToApp(Frame frame, const std::optional<JsonScan::TopLevel>& checked) {
  if (frame.isSkipped()) {
    drops_.note("browser: too large", "dropped a frame from the browser over 7000000 bytes");
    return;
  }
  const auto kind = HostMessages::kind(checked);
  if (!kind || !passesToApp(*kind)) {
    drops_.note("browser: kind",
                "dropped a frame from the browser that is not a hello, an answer or an event");
    fromBrowser_.recycle(std::move(frame.body));
  } else if (bridge_ >= 0) {
    toApp_.push(std::move(frame.body));
  } else if (*kind == "hello") {
    pendingHello_ = std::move(frame.body);  // the latest hello wins
  } else if (dropsWhileWaiting_++ == 0) {
    setup_.log("the app is not connected yet: frames other than the hello wait for nothing and are dropped");
  }
}

void HostRelay::passToBrowser(Frame frame, const std::optional<JsonScan::TopLevel>& checked) {
  if (frame.isSkipped()) {
    drops_.note("app: too large", "dropped a frame from the app over 7000000 bytes");
  } else if (HostMessages::kind(checked) != "req") {
    drops_.note("app: kind", "dropped a frame from the app that is not a request");
  } else if (frame.body.size() <= NativeFrames::toExtensionMax) {
    toBrowser_.push(std::move(frame.body));
  } else {
    drops_.note("app: request too large", "refused a request of " + std::to_string(frame.body.size()) +
                                              " bytes: Chrome takes at most " +
                                              std::to_string(NativeFrames::toExtensionMax));
    if (auto answer = HostMessages::tooLarge(checked)) toApp_.push(std::move(*answer));
  }
}

// Writes what each side takes now, skipping a side that was full and has not been reported
// writable since. After an end only the queue being drained is written.
void HostRelay::writeQueues() {
  const std::uint64_t before = toApp_.writtenTotal() + toBrowser_.writtenTotal();
  if (bridge_ >= 0 && writing(toApp_) && !appFull_) {
    const auto written = toApp_.writeTo(bridge_, fromBrowser_);
    appFull_ = written == FrameQueue::Written::blocked;
    if (written == FrameQueue::Written::failed) {
      if (!introduced_) {
        setup_.log(
            "the app hung up before the hello went: ending, so the browser's next connect starts a new host");
      }
      end(End::bridgeLost, nullptr);
    }
  }
  if (bridge_ >= 0 && !introduced_ && toApp_.writtenTotal() >= introducedAt_) {
    introduced_ = true;
    setup_.log("connected to the app");
  }
  if (writing(toBrowser_) && !browserFull_) {
    const auto written = toBrowser_.writeTo(setup_.output, fromApp_);
    browserFull_ = written == FrameQueue::Written::blocked;
    if (written == FrameQueue::Written::failed) end(End::browserClosed, nullptr);
  }
  emptied_ =
      toApp_.writtenTotal() + toBrowser_.writtenTotal() != before && toApp_.empty() && toBrowser_.empty();
}

int HostRelay::connect(const std::string& path) {
  return connectTo(path, false);
}

}  // namespace vantle
