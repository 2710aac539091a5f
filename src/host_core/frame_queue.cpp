#include "host_core/frame_queue.h"

#include <limits.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "platform/sockets.h"

namespace vantle {

namespace {
constexpr std::size_t kHeader = 4;
// iovecs per call: enough for a burst of small frames, well under IOV_MAX.
constexpr std::size_t kMaxPieces = std::min<std::size_t>(256, IOV_MAX);
}  // namespace

void FrameQueue::push(std::string body) {
  const auto length = static_cast<std::uint32_t>(body.size());
  bytes_ += kHeader + body.size();
  pushed_ += kHeader + body.size();
  frames_.push_back({length, std::move(body)});
}

std::size_t FrameQueue::gather() {
  pieces_.clear();
  std::size_t total = 0;
  std::size_t skip = sent_;  // only the first frame is partly written
  for (auto& frame : frames_) {
    if (pieces_.size() + 2 > kMaxPieces) break;
    if (skip < kHeader) {
      pieces_.push_back({reinterpret_cast<char*>(&frame.length) + skip, kHeader - skip});
      total += kHeader - skip;
      skip = 0;
    } else {
      skip -= kHeader;
    }
    if (frame.body.size() > skip) {
      pieces_.push_back({frame.body.data() + skip, frame.body.size() - skip});
      total += frame.body.size() - skip;
    }
    skip = 0;
  }
  return total;
}

void FrameQueue::advance(std::size_t n, FrameDecoder& reuse) {
  bytes_ -= n;
  written_ += n;
  while (n > 0) {
    Waiting& front = frames_.front();
    const std::size_t left = kHeader + front.body.size() - sent_;
    if (n < left) {
      sent_ += n;
      return;
    }
    n -= left;
    sent_ = 0;
    reuse.recycle(std::move(front.body));
    frames_.pop_front();
  }
}

FrameQueue::Written FrameQueue::writeTo(int fd, FrameDecoder& reuse) {
  while (!frames_.empty()) {
    const std::size_t asked = gather();
    ssize_t n;
    if (target_ == Target::socket) {
      msghdr message{};
      message.msg_iov = pieces_.data();
      message.msg_iovlen = pieces_.size();
      n = platform::sendMessageQuietly(fd, &message, MSG_DONTWAIT);
    } else {
      n = ::writev(fd, pieces_.data(), static_cast<int>(pieces_.size()));
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK ? Written::blocked : Written::failed;
    }
    if (n == 0) return Written::failed;
    advance(static_cast<std::size_t>(n), reuse);
    // A short write means the descriptor is full: asking again now would only be refused.
    if (static_cast<std::size_t>(n) < asked) return Written::blocked;
  }
  return Written::all;
}

}  // namespace vantle
