// One admitted browser host's socket: read on the main thread, written from the main thread when
// the socket takes the bytes at once and otherwise on its own serial queue, with a deadline for
// the first frame. Frames are handed to the session as they are read, so none wait for the main
// thread; while the main thread is busy the socket is not read. The descriptor is closed exactly
// once, on the write queue, after reading stopped.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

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

  // Takes ownership of `fd` (connected, close-on-exec). `main` is the main thread's executor,
  // where the socket is read and `deliver` runs. Reads nothing until `start`.
  static std::shared_ptr<BridgeConnection> make(int fd, std::string id, asio::any_io_executor main,
                                                Deliver deliver);
  ~BridgeConnection();

  // Starts reading with the hello deadline running. Main thread, once.
  void start(double helloWithin);

  // Writes `body` as one frame, after every earlier write. The frames of one main-loop turn go
  // out together at the end of the turn: what the socket takes at once is written from the main
  // thread and their `done` runs there; what is left goes to the write queue, where `done` runs.
  // `done` gets true when every byte was written, false when the descriptor is closed or the
  // write failed. Never blocks. Main thread only.
  void write(std::string body, std::function<void(bool written)> done);

  // Shuts the socket down both ways (reading then ends), unless it is already closed. Does not
  // close the descriptor. Safe for concurrent use.
  void shutDown();

  const std::string& id() const { return id_; }

 private:
  BridgeConnection(int fd, std::string id, asio::any_io_executor main, Deliver deliver);
  void readSome();
  void received(std::size_t length);
  void finish(End end);
  void stopReading();
  void flush();

  // A frame waiting to be written, and who waits for it.
  struct Outgoing {
    std::string header;
    std::string body;
    std::function<void(bool written)> done;
    std::size_t size() const { return header.size() + body.size(); }
  };
  using Batch = std::vector<Outgoing>;

  // What the write queue's steps share with the connection. They hold only this, so the
  // connection, and with it the main thread's reading objects, is never destroyed on the queue.
  struct Descriptor {
    explicit Descriptor(int fd) : fd(fd) {}
    const int fd;
    std::mutex lock;  // guards `open` and every shutdown or close of `fd`
    bool open = true;
    std::atomic<int> queued = 0;  // writes handed to the write queue and not yet done
  };
  static void writeOnQueue(Descriptor& descriptor, Batch& batch, std::size_t sent);

  const std::string id_;
  const std::shared_ptr<Descriptor> descriptor_;
  Deliver deliver_;  // main thread only
  std::shared_ptr<runtime::SerialQueue> writeQueue_;

  // Main thread only.
  asio::posix::stream_descriptor socket_;  // holds the descriptor for reading until reading stops
  asio::steady_timer helloDeadline_;
  FrameDecoder decoder_{BridgePolicy::readMax};
  std::vector<char> buffer_ = std::vector<char>(65536);
  std::vector<Frame> frames_;  // the frames of one read
  bool sawFrame_ = false;
  bool finished_ = false;
  Batch batch_;  // the frames written during this turn, in order
};

}  // namespace vantle::bridge
