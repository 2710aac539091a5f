#include "bridge/bridge_connection.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include <asio/post.hpp>

namespace vantle::bridge {
namespace {

// Writes every byte, waiting for room while the socket is full: the read queue's waits put the
// descriptor in non-blocking mode. MSG_NOSIGNAL keeps a write to a closed peer from raising
// SIGPIPE. False on any error, or when the peer is gone.
bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd room{fd, POLLOUT, 0};
      if (::poll(&room, 1, -1) < 0 && errno != EINTR) return false;
      continue;
    }
    return false;
  }
  return true;
}

}  // namespace

std::shared_ptr<BridgeConnection> BridgeConnection::make(int fd, std::string id, asio::any_io_executor main,
                                                         Deliver deliver) {
  return std::shared_ptr<BridgeConnection>(new BridgeConnection(fd, std::move(id), std::move(main), std::move(deliver)));
}

BridgeConnection::BridgeConnection(int fd, std::string id, asio::any_io_executor main, Deliver deliver)
    : id_(std::move(id)),
      fd_(fd),
      main_(std::move(main)),
      deliver_(std::move(deliver)),
      readQueue_(SerialQueue::make("ai.vantle.helper.bridge.read." + id_)),
      writeQueue_(SerialQueue::make("ai.vantle.helper.bridge.write." + id_)) {}

BridgeConnection::~BridgeConnection() {
  // A started connection closes its descriptor when its reader stops; one never started here.
  if (!started_) ::close(fd_);
  readQueue_->release();
  writeQueue_->release();
}

void BridgeConnection::start(double helloWithin) {
  started_ = true;
  asio::post(readQueue_->executor(), [self = shared_from_this(), helloWithin] {
    self->source_.emplace(self->readQueue_->executor(), self->fd_);
    self->deadline_.emplace(self->readQueue_->executor());
    self->deadline_->expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(helloWithin)));
    self->deadline_->async_wait([self](std::error_code error) { self->helloDue(error); });
    self->readAvailable();
  });
}

void BridgeConnection::awaitBytes() {
  if (!source_) return;
  source_->async_wait(asio::posix::stream_descriptor::wait_read, [self = shared_from_this()](std::error_code error) {
    if (!error) self->readAvailable();
  });
}

// One read of up to 64 KiB; the next read is queued behind it, so the hello deadline can run
// between reads of a client that never stops sending.
void BridgeConnection::readAvailable() {
  if (finished_) return;
  ssize_t n = ::recv(fd_, buffer_.data(), buffer_.size(), MSG_DONTWAIT);
  if (n < 0 && errno == EINTR) {
    asio::post(readQueue_->executor(), [self = shared_from_this()] { self->readAvailable(); });
    return;
  }
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
    awaitBytes();
    return;
  }
  if (n <= 0) {
    finish(End::host);
    return;
  }
  for (Frame& frame : decoder_.append(std::string_view(buffer_.data(), static_cast<std::size_t>(n)))) {
    if (frame.isSkipped()) continue;
    auto parsed = BridgeFrames::parse(frame.body);
    if (!parsed) continue;
    sawFrame_ = true;
    hand(std::move(*parsed));
  }
  asio::post(readQueue_->executor(), [self = shared_from_this()] { self->readAvailable(); });
}

void BridgeConnection::helloDue(std::error_code error) {
  if (error || sawFrame_ || finished_) return;
  finished_ = true;
  shutDown();
  cancelSource();
  hand(End::noHello);
}

void BridgeConnection::finish(End end) {
  if (finished_) return;
  finished_ = true;
  shutDown();
  cancelSource();
  hand(end);
}

// Stops reading and hands the descriptor to the write queue, which closes it after any write
// in progress.
void BridgeConnection::cancelSource() {
  if (deadline_) deadline_->cancel();
  if (!source_) return;
  int fd = source_->release();
  source_.reset();
  asio::post(writeQueue_->executor(), [self = shared_from_this(), fd] {
    std::lock_guard guard(self->lock_);
    self->descriptorOpen_ = false;
    ::close(fd);
  });
}

void BridgeConnection::hand(Item item) {
  permits_.acquire();  // blocks this read queue while 32 items wait for the main thread
  asio::post(main_, [self = shared_from_this(), item = std::move(item)]() mutable {
    self->deliver_(std::move(item));
    self->permits_.release();
  });
}

void BridgeConnection::write(std::string data, std::function<void(bool written)> done) {
  asio::post(writeQueue_->executor(), [self = shared_from_this(), data = std::move(data), done = std::move(done)] {
    bool open;
    {
      std::lock_guard guard(self->lock_);
      open = self->descriptorOpen_;
    }
    done(open && writeAll(self->fd_, data));
  });
}

void BridgeConnection::shutDown() {
  std::lock_guard guard(lock_);
  if (descriptorOpen_) ::shutdown(fd_, SHUT_RDWR);
}

}  // namespace vantle::bridge
