// The relay between the browser (standard input and output) and the helper's bridge socket:
// connects (retrying while the helper is not listening), proves the server is the signed
// helper, sends the host hello and the held browser hello, then passes frames by kind until
// either side ends. Two dedicated threads; the caller of run() waits.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <string_view>
#include <vector>

#include "host_core/drop_log.h"
#include "host_core/host_messages.h"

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

  explicit HostRelay(Setup setup) : setup_(std::move(setup)), drops_(setup_.log) {}
  HostRelay(const HostRelay&) = delete;
  HostRelay& operator=(const HostRelay&) = delete;

  // Runs the relay until either side ends; call once. The relay threads are detached: the
  // host exits right after, so this object must outlive the process's remaining run.
  End run();

  static std::optional<std::string> kind(std::string_view body) { return HostMessages::kind(body); }
  static std::optional<std::string> tooLarge(std::string_view body) { return HostMessages::tooLarge(body); }
  // A connected, blocking unix stream socket (close-on-exec), or -1.
  static int connect(const std::string& path);

 private:
  struct Passed {  // a browser frame that passed the kind check
    std::string body;
    bool hello = false;
  };

  void fromBrowser();
  // Writes a batch of browser frames to the bridge, or, while not connected, holds the latest
  // hello and drops the rest (logged once per relay). False when the write failed.
  bool toApp(std::vector<Passed>& batch, int& dropsWhileWaiting);
  void toBrowser();
  int connectToBridge();
  void finish(End end);  // sets `ended_` once and signals; REQUIRES: lock_ not held
  bool hasEnded();
  void pause() const;

  Setup setup_;
  DropLog drops_;  // lines about dropped frames, bounded against floods
  std::mutex lock_;
  int bridge_ = -1;
  std::optional<std::string> pendingHello_;
  std::optional<End> ended_;
  std::binary_semaphore finished_{0};
};

}  // namespace vantle
