// The bridge's listening socket: one per user, in a folder only the user can enter, guarded by
// an exclusive lock file so that a second helper of the same user cannot listen at once.
#pragma once

#include <sys/types.h>

#include <asio/posix/stream_descriptor.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "runtime/serial_queue.h"

namespace vantle::bridge {

class BridgeSocket : public std::enable_shared_from_this<BridgeSocket> {
 public:
  // Makes the folder (when `ownsFolder`), takes the lock (waiting up to 2 seconds), replaces a
  // stale socket file, binds (mode 0600) and listens. Throws HelperFailure ("bridge_failed", or
  // "busy" when another helper holds the lock) and leaves nothing open. Main thread; may block
  // for about 2 seconds while another process holds the lock.
  static std::shared_ptr<BridgeSocket> open(const std::string& path, bool ownsFolder);

  // Starts accepting. `handler` runs on the accept queue once per accepted client, with a
  // blocking, close-on-exec descriptor it then owns. Main thread, once.
  void start(std::function<void(int fd)> handler);

  // Stops accepting, removes the socket file if it is still the one bound here, and releases
  // the lock. The folder and the lock file stay. Main thread; later calls do nothing.
  void stop();

  // Closes everything if the owner never called stop().
  ~BridgeSocket();

  const std::string& path() const { return path_; }

 private:
  struct Node {
    dev_t device;
    ino_t inode;
  };

  BridgeSocket(std::string path, int fd, int lock, Node node);
  void acceptPass(std::function<void(int fd)> handler);
  void awaitClients(std::function<void(int fd)> handler);
  void removeFiles();

  std::string path_;
  int fd_;
  int lock_;
  Node node_;
  std::shared_ptr<runtime::SerialQueue> queue_;
  std::optional<asio::posix::stream_descriptor> source_;  // used on the accept queue only
  bool started_ = false;
  bool stopped_ = false;
};

}  // namespace vantle::bridge
