#include "bridge/bridge_connection.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <asio/buffer.hpp>
#include <asio/post.hpp>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <system_error>
#include <utility>

#include "platform/sockets.h"

namespace vantle::bridge {
namespace {

constexpr std::size_t kFramesPerSend = 256;  // two parts each, within the kernel's 1024

// Writes every byte, waiting while the socket is full (reading on the main thread made the
// descriptor non-blocking). A write to a closed peer fails with EPIPE rather than raising
// SIGPIPE. False on any error or a zero-byte write; a socket
// shut down wakes the wait and fails the write.
bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = platform::sendQuietly(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd writable{fd, POLLOUT, 0};
      if (::poll(&writable, 1, -1) < 0 && errno != EINTR) return false;
      continue;
    }
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// One non-blocking gathered send of as much of `batch` as the socket takes: the bytes sent, or
// nothing when the send failed (EAGAIN is no failure: nothing was sent).
template <class Batch>
std::optional<std::size_t> sendNow(int fd, const Batch& batch) {
  std::size_t total = 0;
  for (std::size_t from = 0; from < batch.size();) {
    iovec parts[kFramesPerSend * 2];
    std::size_t count = 0, size = 0;
    for (; from < batch.size() && count < std::size(parts); ++from) {
      parts[count++] = {const_cast<char*>(batch[from].header.data()), batch[from].header.size()};
      parts[count++] = {const_cast<char*>(batch[from].body.data()), batch[from].body.size()};
      size += batch[from].header.size() + batch[from].body.size();
    }
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = count;
    ssize_t n;
    do {
      n = platform::sendMessageQuietly(fd, &message, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return std::nullopt;
    if (n <= 0) return total;
    total += static_cast<std::size_t>(n);
    if (static_cast<std::size_t>(n) < size) return total;
  }
  return total;
}

}  // namespace

std::shared_ptr<BridgeConnection> BridgeConnection::make(int fd, std::string id, asio::any_io_executor main,
                                                         Deliver deliver) {
  return std::shared_ptr<BridgeConnection>(
      new BridgeConnection(fd, std::move(id), std::move(main), std::move(deliver)));
}

BridgeConnection::BridgeConnection(int fd, std::string id, asio::any_io_executor main, Deliver deliver)
    : id_(std::move(id)),
      descriptor_(std::make_shared<Descriptor>(fd)),
      deliver_(std::move(deliver)),
      writeQueue_(runtime::SerialQueue::make("ai.vantle.helper.bridge.write." + id_)),
      socket_(main, fd),
      helloDeadline_(main) {}

BridgeConnection::~BridgeConnection() {
  // A connection whose reading never stopped (never started) still holds its descriptor here.
  if (socket_.is_open()) ::close(socket_.release());
  writeQueue_->release();
}

void BridgeConnection::start(double helloWithin) {
  helloDeadline_.expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(helloWithin)));
  helloDeadline_.async_wait([self = shared_from_this()](const std::error_code& error) {
    if (error || self->sawFrame_ || self->finished_) return;
    self->finish(End::noHello);
  });
  readSome();
}

// One read of up to 64 KiB, on the main thread; the next is asked for only after every frame
// it completed was handed on, so the socket is not read while the main thread is busy.
void BridgeConnection::readSome() {
  socket_.async_read_some(asio::buffer(buffer_),
                          [self = shared_from_this()](const std::error_code& error, std::size_t length) {
                            if (self->finished_) return;
                            if (error == asio::error::interrupted || error == asio::error::would_block) {
                              self->readSome();
                            } else if (error || length == 0) {
                              self->finish(End::host);  // the end of the stream, or a read error
                            } else {
                              self->received(length);
                            }
                          });
}

// Hands every usable frame that the bytes completed to the session, in order, then reads on
// unless one of them ended the connection.
void BridgeConnection::received(std::size_t length) {
  auto self = shared_from_this();  // `deliver` may drop the session's reference
  std::vector<Frame> frames = std::move(frames_);
  decoder_.append(std::string_view(buffer_.data(), length), frames);
  for (Frame& frame : frames) {
    if (frame.isSkipped()) continue;
    // Only the first usable frame (the hello the session checks) is needed as an object.
    auto parsed = BridgeFrames::parse(frame.body, !sawFrame_);
    decoder_.recycle(std::move(frame.body));
    if (!parsed) continue;
    sawFrame_ = true;
    deliver_(std::move(*parsed));
  }
  frames.clear();
  frames_ = std::move(frames);  // its buffer serves the next read
  if (!finished_) readSome();
}

void BridgeConnection::finish(End end) {
  if (finished_) return;
  finished_ = true;
  shutDown();
  stopReading();
  deliver_(end);
}

// Takes the descriptor back from the main thread's reactor (a read still waiting completes as
// aborted) and passes it to the write queue, which closes it after any write in progress.
void BridgeConnection::stopReading() {
  helloDeadline_.cancel();
  socket_.release();
  const auto close = [descriptor = descriptor_] {
    std::lock_guard guard(descriptor->lock);
    descriptor->open = false;
    ::close(descriptor->fd);
  };
  try {
    asio::post(writeQueue_->executor(), close);
  } catch (const std::system_error&) {
    close();  // the queue never ran, so no write holds the descriptor
  }
}

// Frames wait until the end of the turn, so the frames of one turn cost one send and wake the
// host once.
void BridgeConnection::write(std::string body, std::function<void(bool written)> done) {
  std::string header(4, '\0');
  const auto length = static_cast<std::uint32_t>(body.size());
  std::memcpy(header.data(), &length, sizeof length);
  if (batch_.empty())
    asio::post(helloDeadline_.get_executor(), [self = shared_from_this()] { self->flush(); });
  batch_.push_back(Outgoing{std::move(header), std::move(body), std::move(done)});
}

// The write queue keeps the order of writes and is the one place that waits for a full socket;
// frames that the socket takes at once skip it (and its two thread hand-offs). The lock is held
// across the non-blocking send so that the descriptor cannot be closed under it.
void BridgeConnection::flush() {
  Batch batch;
  batch.swap(batch_);
  Descriptor& descriptor = *descriptor_;
  std::size_t sent = 0;
  if (descriptor.queued.load(std::memory_order_acquire) == 0) {
    std::lock_guard guard(descriptor.lock);
    const auto taken = descriptor.open ? sendNow(descriptor.fd, batch) : std::nullopt;
    if (!taken) {
      for (auto& frame : batch) frame.done(false);
      return;
    }
    sent = *taken;
    std::size_t whole = 0;
    for (; whole < batch.size() && sent >= batch[whole].size(); ++whole) {
      sent -= batch[whole].size();
      batch[whole].done(true);
    }
    batch.erase(batch.begin(), batch.begin() + static_cast<std::ptrdiff_t>(whole));
    if (batch.empty()) {
      batch_.swap(batch);  // its buffer serves the next turn
      return;
    }
  }
  std::optional<asio::io_context::executor_type> queue;
  try {
    queue.emplace(writeQueue_->executor());
  } catch (const std::system_error&) {
    // No thread to wait for the socket: these frames fail, and the connection ends, since the
    // host may hold part of a frame.
    shutDown();
    for (auto& frame : batch) frame.done(false);
    return;
  }
  descriptor.queued.fetch_add(1, std::memory_order_acq_rel);
  asio::post(*queue, [descriptor = descriptor_, batch = std::move(batch), sent]() mutable {
    writeOnQueue(*descriptor, batch, sent);
  });
}

// Writes what is left of `batch` (its first frame `sent` bytes in), in order, waiting while the
// socket is full; once a write fails, the frames after it fail too. On the write queue.
void BridgeConnection::writeOnQueue(Descriptor& descriptor, Batch& batch, std::size_t sent) {
  bool open;
  {
    std::lock_guard guard(descriptor.lock);
    open = descriptor.open;
  }
  std::size_t written = 0;  // the frames written whole, from the front
  for (; open && written < batch.size(); ++written) {
    const Outgoing& frame = batch[written];
    const std::string_view head = std::string_view(frame.header).substr(std::min(sent, frame.header.size()));
    const std::string_view rest =
        std::string_view(frame.body).substr(sent > frame.header.size() ? sent - frame.header.size() : 0);
    if (!writeAll(descriptor.fd, head) || !writeAll(descriptor.fd, rest)) break;
    sent = 0;
  }
  descriptor.queued.fetch_sub(1, std::memory_order_acq_rel);
  for (std::size_t i = 0; i < batch.size(); ++i) batch[i].done(i < written);
}

void BridgeConnection::shutDown() {
  std::lock_guard guard(descriptor_->lock);
  if (descriptor_->open) ::shutdown(descriptor_->fd, SHUT_RDWR);
}

}  // namespace vantle::bridge
