// A refused client's socket, held and drained for a short while instead of closed at once, so
// the client reads an orderly end of stream. Closed at the first of: 0.2 seconds after its first
// bytes, its own end of stream or a read error, or `within` seconds after it was refused.
#pragma once

#include <array>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/steady_timer.hpp>
#include <functional>
#include <memory>

#include "runtime/serial_queue.h"

namespace vantle::bridge {

class RefusedClient : public std::enable_shared_from_this<RefusedClient> {
 public:
  // Takes ownership of `fd`. Every handler runs on `queue`; `gone` runs there once, right
  // after the descriptor was closed.
  static std::shared_ptr<RefusedClient> make(int fd, double within,
                                             std::shared_ptr<runtime::SerialQueue> queue,
                                             std::function<void()> gone);

  // Closes the socket now (on the queue). Safe for concurrent use; later calls do nothing.
  void cancel();

 private:
  RefusedClient(int fd, std::shared_ptr<runtime::SerialQueue> queue, std::function<void()> gone);
  void awaitBytes();
  void drain();
  void cancelNow();

  std::shared_ptr<runtime::SerialQueue> queue_;
  std::function<void()> gone_;
  asio::posix::stream_descriptor source_;
  asio::steady_timer settle_;
  asio::steady_timer limit_;
  std::array<char, 4096> buffer_{};
  bool settling_ = false;
  bool cancelled_ = false;
};

}  // namespace vantle::bridge
