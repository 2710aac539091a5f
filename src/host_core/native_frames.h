// Native-messaging frames: a 4-byte body length in the machine's byte order, then the body.
// The same codec serves the browser link (the host's standard input and output) and the bridge
// socket. It never looks inside a body. Free of Asio so the fuzzers can build it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantle {

namespace NativeFrames {

// The largest body any reader of either program accepts.
inline constexpr std::size_t fromExtensionMax = 7'000'000;
// The largest body written toward the browser.
inline constexpr std::size_t toExtensionMax = 1'000'000;

// The 4-byte native-order length of `body` followed by the body.
// REQUIRES: body.size() <= UINT32_MAX.
std::string encode(std::string_view body);

// Writes every byte of `bytes` to `fd`, repeating interrupted writes. Returns false on any other
// error or a zero-byte write (part of the buffer may then be on the descriptor). Blocks while
// the peer does not read. Takes no lock: callers serialise writes to one descriptor.
bool writeAll(int fd, std::string_view bytes);

// Writes each body as a frame (its length, then the body), in order, gathering them into as few
// writev calls as the kernel allows: the same results as writeAll of the encoded frames, without
// copying a body. REQUIRES: every body's size <= UINT32_MAX.
bool writeFrames(int fd, std::span<const std::string_view> bodies);
inline bool writeFrame(int fd, std::string_view body) {
  return writeFrames(fd, {&body, 1});
}

}  // namespace NativeFrames

// One decoding result: a complete frame, or an over-limit frame whose body went by unread.
struct Frame {
  enum class Case { frame, skipped };
  Case kind = Case::frame;
  std::string body;           // Case::frame: the body (possibly empty)
  std::uint64_t skipped = 0;  // Case::skipped: the announced length

  static Frame complete(std::string body) { return {Case::frame, std::move(body), 0}; }
  static Frame over(std::uint64_t length) { return {Case::skipped, {}, length}; }
  bool isSkipped() const { return kind == Case::skipped; }
  friend bool operator==(const Frame&, const Frame&) = default;
};

// Incremental decoder: feed it the stream in order, in pieces of any size. A partial header,
// body or skip is kept between calls; an over-limit body is discarded as it arrives.
// A value owned by one reader; not safe for concurrent use.
class FrameDecoder {
 public:
  explicit FrameDecoder(std::size_t max) : max_(max) {}

  // The frames that `bytes` complete, in stream order (often none).
  std::vector<Frame> append(std::string_view bytes);
  // The same, added to `frames` (whose buffer a caller may keep from one read to the next).
  void append(std::string_view bytes, std::vector<Frame>& frames);

  // The rest of the body being collected, when the body is at least `least` bytes long: a reader
  // may read into it directly, sparing a large body the copy out of its own buffer. Empty
  // between bodies and for a shorter body. Valid until the next call on the decoder.
  std::span<char> room(std::size_t least);
  // The bytes of the body being collected that have arrived. Valid until the next call.
  std::string_view collected() const { return {body_.data(), bodyHas_}; }
  // Counts the first `n` bytes of room() as arrived; the body they complete is added to
  // `frames`. REQUIRES: n <= room(...).size().
  void filled(std::size_t n, std::vector<Frame>& frames);

  // Offers a finished body's buffer for reuse by a later body, sparing an allocation (and the
  // allocator's trimming and refaulting of pages) per frame. Only buffers up to 1 MiB are kept.
  void recycle(std::string buffer);

 private:
  void startBody(std::uint32_t length);
  void finishBody(std::vector<Frame>& frames);

  std::size_t max_;
  char header_[4] = {};
  std::size_t headerHas_ = 0;        // bytes of the next header so far
  bool inBody_ = false;              // a body is being collected
  std::string body_;                 // sized to the body being collected
  std::size_t bodyHas_ = 0;          // its bytes so far
  std::uint64_t skipping_ = 0;       // bytes of an over-limit body still to discard
  std::uint64_t skippedLength_ = 0;  // announced length of the frame being skipped
  std::string spare_;                // a buffer kept for the next body, its old bytes unchanged
};

// Reads frames from a descriptor it does not own, in 65,536-byte reads. Blocking; one thread.
class FrameReader {
 public:
  FrameReader(int fd, std::size_t max);

  // The next frame; none at end of input or on a read error (the bytes of an unfinished frame
  // are lost). Interrupted reads are repeated.
  std::optional<Frame> next();
  // True when next() will return a frame already decoded, without reading.
  bool hasReady() const { return readyAt_ < ready_.size(); }
  // See FrameDecoder::recycle.
  void recycle(std::string buffer) { decoder_.recycle(std::move(buffer)); }

 private:
  int fd_;
  FrameDecoder decoder_;
  std::vector<Frame> ready_;
  std::size_t readyAt_ = 0;
  std::vector<char> bytes_;
};

}  // namespace vantle
