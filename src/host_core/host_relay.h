// The relay between the browser (standard input and output) and the helper's bridge socket:
// connects (retrying while the helper is not listening), proves the server is the signed
// helper, sends the host hello and the held browser hello, then passes frames by kind until
// either side ends. One thread, the caller's, polls both ends: it reads whatever has arrived,
// never waits in a write, and keeps the frames each side cannot take yet in a bounded queue.
#pragma once

#include <poll.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "host_core/drop_log.h"
#include "host_core/frame_queue.h"
#include "host_core/host_messages.h"
#include "host_core/json_scan.h"
#include "host_core/native_frames.h"

namespace vantle {

class HostRelay {
 public:
  struct Setup {
    int input = 0;                      // frames from the browser
    int output = 1;                     // frames to the browser
    std::string socketPath;             // the bridge socket
    std::string hello;                  // the host hello body, not yet framed
    std::function<bool(int)> isBridge;  // true when the connected server is the signed helper
    double retry = 2.0;                 // seconds between connection attempts
    std::function<void(const std::string&)> log;
  };

  enum class End { browserClosed, bridgeLost };

  // Framed bytes waiting in one direction's queue before its source is no longer read; the
  // source is read again once the queue is below it. A read that completes a frame always
  // queues it, so a queue holds at most this, one frame and one read.
  static constexpr std::size_t queueBound = std::size_t{8} << 20;

  // How long the relay keeps looking for the next frame, without sleeping, once it has written
  // every frame it held: an answer that comes within it is taken at once, where waking the
  // sleeping relay, on an idle CPU, would cost more than the whole look. An idle relay sleeps,
  // and a relay confined to one CPU never looks: there the look only holds off the peers.
  static constexpr std::chrono::microseconds answerWatch{20};

  explicit HostRelay(Setup setup) : setup_(std::move(setup)), drops_(setup_.log) {}
  HostRelay(const HostRelay&) = delete;
  HostRelay& operator=(const HostRelay&) = delete;

  // Runs the relay on the calling thread until either side ends; call once. The input and
  // output are non-blocking while it runs and get their flags back when it returns. The bridge
  // socket is shut down and closed before it returns; input and output are never closed.
  End run();

  // A connected, blocking unix stream socket (close-on-exec), or -1.
  static int connect(const std::string& path);

 private:
  using Clock = std::chrono::steady_clock;

  void attemptConnect();
  // Whether `queue` is written now: it holds frames and, after an end, is the one drained.
  bool writing(const FrameQueue& queue) const;
  bool readBrowser() const;  // whether the browser's input is read now
  bool readApp() const;      // whether the bridge socket is read now
  void pollOnce();
  // poll() on `fds`, after up to answerWatch of looks that do not sleep when `watch`.
  static int waitReady(pollfd (&fds)[3], int timeout, bool watch);
  void takeFromBrowser();
  void takeFromApp();
  // Each frame comes with its check's result (none for a skipped frame).
  void passToApp(Frame frame, const std::optional<JsonScan::TopLevel>& checked);
  void passToBrowser(Frame frame, const std::optional<JsonScan::TopLevel>& checked);
  void writeQueues();
  // Records the first end seen. `drain` is the queue whose frames still go out before run()
  // returns (what the closing side was sent before it closed), or none to stop at once.
  void end(End why, const FrameQueue* drain);
  bool finished() const;

  Setup setup_;
  DropLog drops_;  // lines about dropped frames, bounded against floods
  FrameDecoder fromBrowser_{NativeFrames::fromExtensionMax};
  FrameDecoder fromApp_{NativeFrames::fromExtensionMax};
  JsonScan::Stream browserCheck_{kMaxJsonDepth};  // the browser's large body as it arrives
  JsonScan::Stream appCheck_{kMaxJsonDepth};      // the app's
  FrameQueue toApp_{FrameQueue::Target::socket};
  FrameQueue toBrowser_{FrameQueue::Target::pipe};
  std::vector<char> chunk_ = std::vector<char>(65'536);  // the read buffer of both sides
  std::vector<Frame> frames_;                            // the frames one read completed

  int bridge_ = -1;  // the connected bridge socket, non-blocking
  std::optional<std::string> pendingHello_;
  std::optional<End> ended_;
  const FrameQueue* draining_ = nullptr;
  Clock::time_point nextAttempt_;
  bool waitingLogged_ = false;
  int dropsWhileWaiting_ = 0;
  std::uint64_t introducedAt_ = 0;  // toApp_.writtenTotal() once both hellos have gone
  bool introduced_ = false;
  bool watches_ = true;       // looks for answers (answerWatch) before sleeping
  bool emptied_ = false;      // the last writes left both queues empty
  bool appFull_ = false;      // the bridge socket took less than asked, and poll has not
  bool browserFull_ = false;  // reported it (or the output) writable since
};

}  // namespace vantle
