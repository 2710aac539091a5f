// Frames waiting for one descriptor that may not take them at once: each body goes out with its
// 4-byte length, in the order pushed, as many frames per system call as the descriptor takes,
// and a write never waits. One owner; not safe for concurrent use.
#pragma once

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "host_core/native_frames.h"

namespace vantle {

class FrameQueue {
 public:
  // A socket is written with send flags that never raise SIGPIPE; a pipe relies on the process
  // ignoring it.
  enum class Target { pipe, socket };
  enum class Written { all, blocked, failed };

  explicit FrameQueue(Target target) : target_(target) {}

  // Queues `body` as one frame. REQUIRES: body.size() <= UINT32_MAX.
  void push(std::string body);

  // Framed bytes not yet written.
  std::size_t bytes() const { return bytes_; }
  bool empty() const { return frames_.empty(); }
  // Framed bytes ever pushed, and ever written: a frame pushed when pushedTotal() was p has
  // wholly gone once writtenTotal() reaches p plus its framed size.
  std::uint64_t pushedTotal() const { return pushed_; }
  std::uint64_t writtenTotal() const { return written_; }

  // Writes what `fd` takes now, in gathered writes, repeating interrupted ones. `all` when the
  // queue is empty, `blocked` when the descriptor is full (part of a frame may have gone), and
  // `failed` on any other error or a zero-byte write. Bodies wholly written go back to `reuse`.
  Written writeTo(int fd, FrameDecoder& reuse);

 private:
  struct Waiting {
    std::uint32_t length;
    std::string body;
  };
  std::size_t gather();  // fills pieces_ from the queue's front; the bytes they hold
  void advance(std::size_t n, FrameDecoder& reuse);  // drops `n` written bytes from the front

  Target target_;
  std::deque<Waiting> frames_;
  std::size_t sent_ = 0;  // bytes of the first frame (length included) already written
  std::size_t bytes_ = 0;
  std::uint64_t pushed_ = 0;
  std::uint64_t written_ = 0;
  std::vector<iovec> pieces_;  // reused between writes
};

}  // namespace vantle
