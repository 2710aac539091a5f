// Standard input read on the main loop: the reader's contract of readInput (lines in order, at
// most 128 in flight, the orderly end of input) without a thread of its own, for the inputs the
// loop can watch.
#pragma once

#include <asio/posix/stream_descriptor.hpp>
#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "core/input_reader.h"
#include "core/line_framer.h"
#include "runtime/asio.h"

namespace vantle {

class LoopInput {
 public:
  // True for a pipe or a socket, which the loop can watch. Other inputs (a regular file, a
  // terminal, /dev/null, a closed descriptor) are read by readInput on a thread of its own.
  static bool canWatch(int fd);

  // Reads `fd` (not owned; see canWatch) on `context`'s thread, which must be the only reader of
  // it. Every call to `sink` comes on that thread, and every line's `finished` must be called
  // there. A read is never made that could wait: only the bytes the descriptor holds are read.
  // Must outlive the lines it delivers (the helper keeps it for the process).
  LoopInput(asio::io_context& context, int fd, InputSink& sink,
            std::chrono::milliseconds drainWait = std::chrono::seconds(2));
  LoopInput(const LoopInput&) = delete;
  LoopInput& operator=(const LoopInput&) = delete;

  // Starts reading, from the loop.
  void start();

 private:
  enum class Stage { reading, draining, done };

  void schedulePump();
  void pump();
  bool readSome();
  void handOver();
  void permitBack();
  void awaitReadable();
  void watchHangup();
  void collectRest();
  void armDeadline();
  void endInput();

  asio::io_context& context_;
  int fd_;
  InputSink& sink_;
  std::chrono::milliseconds drainWait_;
  std::optional<asio::posix::stream_descriptor> readable_;  // a duplicate of fd_, for readiness waits
  std::optional<asio::posix::stream_descriptor> hangup_;    // see platform::openHangupWatch
  asio::steady_timer deadline_;
  LineFramer framer_;
  std::deque<std::string> pending_;  // lines read that wait for a permit
  unsigned free_ = kLinesInFlight;   // permits not held by a line
  Stage stage_ = Stage::reading;
  bool ended_ = false;  // the descriptor is at its end: pending_ holds every line left
  bool pumpPosted_ = false, readArmed_ = false, hangupArmed_ = false;
};

}  // namespace vantle
