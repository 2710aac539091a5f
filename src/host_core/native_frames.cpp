/*
 * Turns bodies into length-prefixed frames on a descriptor, and a byte stream back into bodies.
 * Reading rests on FrameDecoder, which is at any moment gathering a header, filling a body or
 * discarding an over-limit one, and keeps its counters between calls. FrameReader feeds it
 * blocking reads and hands out the frames one by one. A body may also be filled through room() and
 * then filled(), which ends in the same finishBody() as append().
 */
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

// Each body becomes two pieces, its length and its bytes, so `lengths` must keep its size while
// `pieces` points into it. With bodies "abc" and "" the pieces are 4, 3, 4 and 0 bytes long. If
// the first writev takes 5 bytes, the header is passed over and piece 1 shrinks to its last 2
// bytes; the next call resumes there.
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
    // Bytes are left over only when the loop above stopped inside a piece, so `at` is in range
    // here. Empty pieces are passed over even with nothing left, which lets a trailing empty body
    // end the outer loop.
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
  while (!rest.empty()) {
    if (skipping_ > 0) {
      const auto n = std::min<std::uint64_t>(rest.size(), skipping_);
      rest.remove_prefix(static_cast<std::size_t>(n));
      skipping_ -= n;
      // The skip is reported only once its last byte has gone by, which keeps frames in stream
      // order.
      if (skipping_ == 0) frames.push_back(Frame::over(skippedLength_));
      continue;
    }
    if (!inBody_) {
      const std::size_t take = std::min(rest.size(), kHeader - headerHas_);
      std::memcpy(header_ + headerHas_, rest.data(), take);
      headerHas_ += take;
      rest.remove_prefix(take);
      // The header may be split across calls; headerHas_ keeps the count until all 4 bytes are in.
      if (headerHas_ < kHeader) return;
      headerHas_ = 0;
      std::uint32_t length = 0;
      std::memcpy(&length, header_, kHeader);
      if (length > max_) {
        skipping_ = skippedLength_ = length;
      } else if (length == 0) {
        // An empty body is complete with its header. Waiting for body bytes would hold the frame
        // back until more input came.
        frames.push_back(Frame::complete({}));
      } else {
        startBody(length);
      }
      continue;
    }
    const std::size_t take = std::min(rest.size(), body_.size() - bodyHas_);
    std::memcpy(body_.data() + bodyHas_, rest.data(), take);
    filled(take, frames);
    rest.remove_prefix(take);
  }
}

std::span<char> FrameDecoder::room(std::size_t least) {
  if (!inBody_ || body_.size() < least) return {};
  return {body_.data() + bodyHas_, body_.size() - bodyHas_};
}

void FrameDecoder::filled(std::size_t n, std::vector<Frame>& frames) {
  bodyHas_ += n;
  if (bodyHas_ == body_.size()) finishBody(frames);
}

// A kept buffer is resized, not cleared and refilled: a body no longer than the buffer's last
// one costs no zeroing, and every byte is overwritten before the body is handed on.
void FrameDecoder::startBody(std::uint32_t length) {
  // The swap leaves spare_ with the old, empty body_, so a later recycle() can fill it again.
  if (spare_.capacity() >= length) body_.swap(spare_);
  body_.resize(length);
  bodyHas_ = 0;
  inBody_ = true;
}

void FrameDecoder::finishBody(std::vector<Frame>& frames) {
  // The exchange leaves body_ definitely empty, which a plain move would not promise.
  frames.push_back(Frame::complete(std::exchange(body_, std::string())));
  inBody_ = false;
}

void FrameDecoder::recycle(std::string buffer) {
  // Keeps the larger of the two buffers, up to the limit, so one huge body does not pin its
  // memory.
  if (buffer.capacity() > kSpareMax || buffer.capacity() <= spare_.capacity()) return;
  spare_ = std::move(buffer);
}

FrameReader::FrameReader(int fd, std::size_t max) : fd_(fd), decoder_(max), bytes_(kReadChunk, '\0') {}

std::optional<Frame> FrameReader::next() {
  // One read may complete no frame or several, so reading goes on until there is one to return,
  // and ready_ is replaced only after all its frames were handed out.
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
