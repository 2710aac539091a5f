#include "bridge/bridge_connection.h"

#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <asio/post.hpp>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

namespace vantle::bridge {
namespace {

// Writes every byte; the descriptor is blocking, so a full socket waits for the peer to read.
// MSG_NOSIGNAL keeps a write to a closed peer from raising SIGPIPE (Linux has no per-socket
// switch for it). False on any error or a zero-byte write.
bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::shared_ptr<BridgeConnection> BridgeConnection::make(int fd, std::string id, asio::any_io_executor main,
                                                         std::shared_ptr<BridgeBacklog> backlog,
                                                         Deliver deliver) {
  return std::shared_ptr<BridgeConnection>(
      new BridgeConnection(fd, std::move(id), std::move(main), std::move(backlog), std::move(deliver)));
}

BridgeConnection::BridgeConnection(int fd, std::string id, asio::any_io_executor main,
                                   std::shared_ptr<BridgeBacklog> backlog, Deliver deliver)
    : id_(std::move(id)),
      fd_(fd),
      main_(std::move(main)),
      deliver_(std::move(deliver)),
      writeQueue_(runtime::SerialQueue::make("ai.vantle.helper.bridge.write." + id_)),
      backlog_(std::move(backlog)) {}

BridgeConnection::~BridgeConnection() {
  // A started connection closes its descriptor when its reader stops; one never started here.
  if (!started_) ::close(fd_);
  writeQueue_->release();
}

void BridgeConnection::start(double helloWithin) {
  started_ = true;
  std::thread reader([self = shared_from_this(), helloWithin] { self->read(helloWithin); });
  reader.detach();
}

// The reader: waits for bytes until the hello deadline (while no usable frame came) or for
// ever, hands every usable frame to the main thread in order, then its end; then passes the
// descriptor to the write queue, which closes it after any write in progress.
void BridgeConnection::read(double helloWithin) {
  std::string name = "bridge.read." + id_;
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
  auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                             std::chrono::duration<double>(helloWithin));
  while (!finished_) {
    int wait = -1;
    if (!sawFrame_) {
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        finish(End::noHello);
        break;
      }
      wait = static_cast<int>(std::min<std::int64_t>(left.count() + 1, 60'000));
    }
    pollfd ready{fd_, POLLIN, 0};
    int n = ::poll(&ready, 1, wait);
    if (n < 0 && errno != EINTR) {
      finish(End::host);
    } else if (n > 0 && !readAvailable()) {
      finish(End::host);
    }
  }
  asio::post(writeQueue_->executor(), [self = shared_from_this()] {
    std::lock_guard guard(self->lock_);
    self->descriptorOpen_ = false;
    ::close(self->fd_);
  });
}

// One read of up to 64 KiB. False at the end of the stream or on a read error.
bool BridgeConnection::readAvailable() {
  ssize_t n = ::recv(fd_, buffer_.data(), buffer_.size(), MSG_DONTWAIT);
  if (n < 0) return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK;
  if (n == 0) return false;
  for (Frame& frame : decoder_.append(std::string_view(buffer_.data(), static_cast<std::size_t>(n)))) {
    if (frame.isSkipped()) continue;
    // Only the first usable frame (the hello the session checks) is needed as an object.
    auto parsed = BridgeFrames::parse(frame.body, !sawFrame_);
    std::size_t bytes = frame.body.size();
    decoder_.recycle(std::move(frame.body));
    if (!parsed) continue;
    sawFrame_ = true;
    hand(std::move(*parsed), bytes);
  }
  return true;
}

void BridgeConnection::finish(End end) {
  if (finished_) return;
  finished_ = true;
  shutDown();
  hand(end, 0);
}

// Blocks this reader while 32 items, or the connection's share of the backlog bytes (the
// session's total included), wait for the main thread; the socket is not read meanwhile.
void BridgeConnection::hand(Item item, std::size_t bytes) {
  permits_.acquire();
  backlog_->take(share_, bytes);
  asio::post(main_, [self = shared_from_this(), item = std::move(item), bytes]() mutable {
    self->deliver_(std::move(item));
    self->backlog_->give(self->share_, bytes);
    self->permits_.release();
  });
}

// The write queue keeps the order of writes and is the one place that waits for a full socket;
// a frame that the socket takes at once skips it (and its two thread hand-offs). The lock is
// held across the non-blocking send so that the descriptor cannot be closed under it.
void BridgeConnection::write(std::string body, std::function<void(bool written)> done) {
  std::string header(4, '\0');
  const auto length = static_cast<std::uint32_t>(body.size());
  std::memcpy(header.data(), &length, sizeof length);
  std::size_t sent = 0;
  if (queued_.load(std::memory_order_acquire) == 0) {
    std::lock_guard guard(lock_);
    if (!descriptorOpen_) {
      done(false);
      return;
    }
    iovec parts[2] = {{header.data(), header.size()}, {body.data(), body.size()}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = 2;
    ssize_t n;
    do {
      n = ::sendmsg(fd_, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      done(false);
      return;
    }
    sent = n < 0 ? 0 : static_cast<std::size_t>(n);
    if (sent == header.size() + body.size()) {
      done(true);
      return;
    }
  }
  queued_.fetch_add(1, std::memory_order_acq_rel);
  asio::post(writeQueue_->executor(), [self = shared_from_this(), header = std::move(header),
                                       body = std::move(body), sent, done = std::move(done)] {
    bool open;
    {
      std::lock_guard guard(self->lock_);
      open = self->descriptorOpen_;
    }
    std::string_view head = std::string_view(header).substr(std::min(sent, header.size()));
    std::string_view rest = std::string_view(body).substr(sent > header.size() ? sent - header.size() : 0);
    bool written = open && writeAll(self->fd_, head) && writeAll(self->fd_, rest);
    self->queued_.fetch_sub(1, std::memory_order_acq_rel);
    done(written);
  });
}

void BridgeConnection::shutDown() {
  std::lock_guard guard(lock_);
  if (descriptorOpen_) ::shutdown(fd_, SHUT_RDWR);
}

}  // namespace vantle::bridge
