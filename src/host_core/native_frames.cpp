#include "host_core/native_frames.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace vantle {

namespace {
constexpr std::size_t kHeader = 4;
constexpr std::size_t kReadChunk = 65'536;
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

std::vector<Frame> FrameDecoder::append(std::string_view rest) {
  std::vector<Frame> frames;
  for (;;) {
    if (skipping_ > 0) {
      const auto n = std::min<std::uint64_t>(rest.size(), skipping_);
      rest.remove_prefix(static_cast<std::size_t>(n));
      skipping_ -= n;
      if (skipping_ > 0) return frames;
      frames.push_back(Frame::over(skippedLength_));
      continue;
    }
    if (!body_) {
      const std::size_t take = std::min(rest.size(), kHeader - buffer_.size());
      buffer_.append(rest.substr(0, take));
      rest.remove_prefix(take);
      if (buffer_.size() < kHeader) return frames;
      std::uint32_t length = 0;
      std::memcpy(&length, buffer_.data(), kHeader);
      buffer_.clear();
      if (length > max_) {
        skipping_ = skippedLength_ = length;
      } else if (length == 0) {
        frames.push_back(Frame::complete({}));
      } else {
        buffer_.reserve(length);
        body_ = length;
      }
      continue;
    }
    const std::size_t take = std::min(rest.size(), *body_ - buffer_.size());
    buffer_.append(rest.substr(0, take));
    rest.remove_prefix(take);
    if (buffer_.size() < *body_) return frames;
    frames.push_back(Frame::complete(std::exchange(buffer_, std::string())));
    body_.reset();
  }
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
