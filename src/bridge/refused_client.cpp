#include "bridge/refused_client.h"

#include <sys/socket.h>

#include <asio/post.hpp>
#include <cerrno>
#include <chrono>

#include "bridge/bridge_policy.h"

namespace vantle::bridge {
namespace {

std::chrono::steady_clock::duration seconds(double value) {
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(value));
}

}  // namespace

std::shared_ptr<RefusedClient> RefusedClient::make(int fd, double within,
                                                   std::shared_ptr<runtime::SerialQueue> queue,
                                                   std::function<void()> gone) {
  std::shared_ptr<RefusedClient> client(new RefusedClient(fd, std::move(queue), std::move(gone)));
  asio::post(client->queue_->executor(), [client, within] {
    client->limit_.expires_after(seconds(within));
    client->limit_.async_wait([client](std::error_code error) {
      if (!error) client->cancelNow();
    });
    client->drain();
  });
  return client;
}

RefusedClient::RefusedClient(int fd, std::shared_ptr<runtime::SerialQueue> queue, std::function<void()> gone)
    : queue_(std::move(queue)),
      gone_(std::move(gone)),
      source_(queue_->executor(), fd),
      settle_(queue_->executor()),
      limit_(queue_->executor()) {}

void RefusedClient::cancel() {
  asio::post(queue_->executor(), [self = shared_from_this()] { self->cancelNow(); });
}

void RefusedClient::awaitBytes() {
  source_.async_wait(asio::posix::stream_descriptor::wait_read,
                     [self = shared_from_this()](std::error_code error) {
                       if (!error) self->drain();
                     });
}

// Reads and discards what the client sent; one read per step, so the timers run in between.
void RefusedClient::drain() {
  if (cancelled_) return;
  ssize_t n = ::recv(source_.native_handle(), buffer_.data(), buffer_.size(), MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
    awaitBytes();
    return;
  }
  if (n == 0 || (n < 0 && errno != EINTR)) {
    cancelNow();
    return;
  }
  if (n > 0 && !settling_) {
    settling_ = true;
    settle_.expires_after(seconds(BridgePolicy::refusedSettle));
    settle_.async_wait([self = shared_from_this()](std::error_code error) {
      if (!error) self->cancelNow();
    });
  }
  asio::post(queue_->executor(), [self = shared_from_this()] { self->drain(); });
}

void RefusedClient::cancelNow() {
  if (cancelled_) return;
  cancelled_ = true;
  settle_.cancel();
  limit_.cancel();
  std::error_code ignored;
  source_.close(ignored);
  gone_();
}

}  // namespace vantle::bridge
