// One admitted browser host's socket: read on its own thread, written on its own serial queue,
// with a deadline for the first frame and at most 32 items, and its share of the session's
// backlog bytes, waiting for the main thread. The descriptor is closed exactly once, on the
// write queue, after the reader stopped.
#pragma once

#include <asio/any_io_executor.hpp>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <variant>
#include <vector>

#include "bridge/bridge_backlog.h"
#include "bridge/bridge_frames.h"
#include "bridge/bridge_policy.h"
#include "host_core/native_frames.h"
#include "runtime/serial_queue.h"

namespace vantle::bridge {

class BridgeConnection : public std::enable_shared_from_this<BridgeConnection> {
 public:
  // Why a connection ended: the stream ended, a read failed or the socket was shut down
  // (`host`); or no usable frame arrived before the hello deadline (`noHello`).
  enum class End { host, noHello };
  // What a connection hands the session: a usable frame, or its end (always last).
  using Item = std::variant<BridgeFrames::Parsed, End>;
  // Runs on the main thread, once per item, in the order the items were read.
  using Deliver = std::function<void(Item item)>;

  // Takes ownership of `fd` (connected, blocking, close-on-exec). `main` is the main thread's
  // executor, where `deliver` runs; `backlog` bounds the frame bytes waiting for it, shared by
  // the session's connections. Reads nothing until `start`.
  static std::shared_ptr<BridgeConnection> make(int fd, std::string id, asio::any_io_executor main,
                                                std::shared_ptr<BridgeBacklog> backlog, Deliver deliver);
  ~BridgeConnection();

  // Starts the reader thread ("ai.vantle.helper.bridge.read.<id>") with the hello deadline
  // running. Main thread, once.
  void start(double helloWithin);

  // Writes `body` as one frame, after every earlier write. When no earlier write is waiting
  // and the socket takes the whole frame at once, it is written here and `done` runs here;
  // otherwise what is left goes to the write queue, where `done` runs. `done` gets true when
  // every byte was written, false when the descriptor is closed or the write failed. Never
  // blocks. Main thread only.
  void write(std::string body, std::function<void(bool written)> done);

  // Shuts the socket down both ways (the reader then ends), unless it is already closed. Does
  // not close the descriptor. Safe for concurrent use.
  void shutDown();

  const std::string& id() const { return id_; }

 private:
  BridgeConnection(int fd, std::string id, asio::any_io_executor main, std::shared_ptr<BridgeBacklog> backlog,
                   Deliver deliver);
  void read(double helloWithin);
  bool readAvailable();
  void finish(End end);
  void hand(Item item, std::size_t bytes);

  const std::string id_;
  const int fd_;
  asio::any_io_executor main_;
  Deliver deliver_;  // main thread only
  std::shared_ptr<runtime::SerialQueue> writeQueue_;
  std::mutex lock_;  // guards descriptorOpen_ and every shutdown or close of fd_
  bool descriptorOpen_ = true;
  std::atomic<int> queued_ = 0;  // writes handed to the write queue and not yet done
  bool started_ = false;         // main thread; read again only by the destructor
  std::counting_semaphore<BridgePolicy::deliveriesMax> permits_{BridgePolicy::deliveriesMax};
  std::shared_ptr<BridgeBacklog> backlog_;
  BridgeBacklog::Share share_;  // under the backlog's lock

  // Reader thread only.
  FrameDecoder decoder_{BridgePolicy::readMax};
  std::vector<char> buffer_ = std::vector<char>(65536);
  bool sawFrame_ = false;
  bool finished_ = false;
};

}  // namespace vantle::bridge
