// The output queue: the lines of one main-loop turn go to standard output in one write.
#pragma once

#include <asio/posix/stream_descriptor.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/asio.h"

namespace vantle {

// Collects the output lines produced on the main thread and writes them, in the order they were
// pushed, in one write at the end of the turn that produced them (or at once when
// kWriteAtOnce bytes wait). The descriptor is made non-blocking: when the app does not read,
// the bytes wait here while the main thread goes on, and go out when the descriptor is writable
// again. Only past kMaxWaiting bytes does the main thread wait for the app, as a blocking write
// would. A failed write (the app closed its end) drops what waits and everything after it.
// Main thread only, unless a member says otherwise.
class OutputQueue {
 public:
  static constexpr std::size_t kWriteAtOnce = 64 * 1024;
  static constexpr std::size_t kMaxWaiting = 8 * 1024 * 1024;
  // The write buffer is kept between writes up to this size, so a busy loop does not allocate it
  // again for every turn.
  static constexpr std::size_t kKeptCapacity = 256 * 1024;

  OutputQueue(asio::io_context& context, int fd);
  ~OutputQueue();
  OutputQueue(const OutputQueue&) = delete;
  OutputQueue& operator=(const OutputQueue&) = delete;

  // Queues the bytes of one or more whole lines behind everything queued before.
  void push(std::string bytes);

  // Runs `call` once every byte pushed so far is written (or dropped), after a write at the end
  // of a turn; the calls of one write go together through callFinished.
  void afterWritten(std::function<void()> call);

  // For the exit paths: writes everything queued now, waiting at most `bound` for the app to
  // read, and gives the descriptor back its blocking mode. Run it inside the handler that exits,
  // so no queued flush can be overtaken by the exit.
  void drainForExit(std::chrono::milliseconds bound);

  // Gives the descriptor back the mode it had. Safe from any thread (the exit fallback's).
  void restoreMode() const;

 private:
  std::size_t waiting() const { return pending_.size() - sent_; }
  void scheduleFlush();
  void flush();
  void writeSome();
  void awaitWritable();
  void runFinished();
  void waitForApp(int timeoutMs);

  asio::io_context& context_;
  int fd_;
  int flags_;  // the descriptor's status flags before this queue changed them (-1: not open)
  std::optional<asio::posix::stream_descriptor> ready_;  // a duplicate of fd_, for writability waits
  std::string pending_;
  std::size_t sent_ = 0;                    // bytes at the front of pending_ already written
  std::uint64_t pushed_ = 0, written_ = 0;  // byte totals, to tell which calls are due
  std::deque<std::pair<std::uint64_t, std::function<void()>>> calls_;
  std::vector<std::function<void()>> due_;
  bool flushPosted_ = false;
  bool awaiting_ = false;
  bool closed_ = false;
};

}  // namespace vantle
