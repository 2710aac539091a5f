#include "host_core/native_frames.h"

#include <limits.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace vantle {

namespace {
constexpr std::size_t kHeader = 4;
constexpr std::size_t kReadChunk = 65'536;
constexpr std::size_t kSpareMax = std::size_t{1} << 20;
constexpr std::size_t kMaxPieces = IOV_MAX;  // iovecs per writev
}  // namespace

std::string NativeFrames::encode(std::string_view body) {
  const auto length = static_cast<std::uint32_t>(body.size());
  std::string out(kHeader + body.size(), '\0');
  std::memcpy(out.data(), &length, kHeader);
  std::memcpy(out.data() + kHeader, body.data(), body.size());
  return out;
}

bool NativeFrames::writeAll(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool NativeFrames::writeFrames(int fd, std::span<const std::string_view> bodies) {
  std::vector<std::uint32_t> lengths(bodies.size());
  std::vector<iovec> pieces(bodies.size() * 2);
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    lengths[i] = static_cast<std::uint32_t>(bodies[i].size());
    pieces[2 * i] = {&lengths[i], kHeader};
    pieces[2 * i + 1] = {const_cast<char*>(bodies[i].data()), bodies[i].size()};
  }
  std::size_t at = 0;  // the first piece not wholly written; every window holds a header byte
  while (at < pieces.size()) {
    const auto count = static_cast<int>(std::min<std::size_t>(pieces.size() - at, kMaxPieces));
    const ssize_t n = ::writev(fd, pieces.data() + at, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    auto left = static_cast<std::size_t>(n);
    while (at < pieces.size() && left >= pieces[at].iov_len) left -= pieces[at++].iov_len;
    if (left > 0) {
      pieces[at].iov_base = static_cast<char*>(pieces[at].iov_base) + left;
      pieces[at].iov_len -= left;
    }
  }
  return true;
}

std::vector<Frame> FrameDecoder::append(std::string_view rest) {
  std::vector<Frame> frames;
  append(rest, frames);
  return frames;
}

void FrameDecoder::append(std::string_view rest, std::vector<Frame>& frames) {
  for (;;) {
    if (skipping_ > 0) {
      const auto n = std::min<std::uint64_t>(rest.size(), skipping_);
      rest.remove_prefix(static_cast<std::size_t>(n));
      skipping_ -= n;
      if (skipping_ > 0) return;
      frames.push_back(Frame::over(skippedLength_));
      continue;
    }
    if (!body_) {
      const std::size_t take = std::min(rest.size(), kHeader - buffer_.size());
      buffer_.append(rest.substr(0, take));
      rest.remove_prefix(take);
      if (buffer_.size() < kHeader) return;
      std::uint32_t length = 0;
      std::memcpy(&length, buffer_.data(), kHeader);
      buffer_.clear();
      if (length > max_) {
        skipping_ = skippedLength_ = length;
      } else if (length == 0) {
        frames.push_back(Frame::complete({}));
      } else {
        if (spare_.capacity() >= length) buffer_.swap(spare_);
        buffer_.reserve(length);
        body_ = length;
      }
      continue;
    }
    const std::size_t take = std::min(rest.size(), *body_ - buffer_.size());
    buffer_.append(rest.substr(0, take));
    rest.remove_prefix(take);
    if (buffer_.size() < *body_) return;
    frames.push_back(Frame::complete(std::exchange(buffer_, std::string())));
    body_.reset();
  }
}

void FrameDecoder::recycle(std::string buffer) {
  if (buffer.capacity() > kSpareMax || buffer.capacity() <= spare_.capacity()) return;
  buffer.clear();
  spare_ = std::move(buffer);
}

FrameReader::FrameReader(int fd, std::size_t max) : fd_(fd), decoder_(max), bytes_(kReadChunk, '\0') {}

std::optional<Frame> FrameReader::next() {
  while (readyAt_ == ready_.size()) {
    const ssize_t n = ::read(fd_, bytes_.data(), bytes_.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    ready_ = decoder_.append(std::string_view(bytes_.data(), static_cast<std::size_t>(n)));
    readyAt_ = 0;
  }
  return std::move(ready_[readyAt_++]);
}

}  // namespace vantle
