// The standard-input reader: lines in, at most 128 in flight, and the orderly end of input.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/permits.h"

namespace vantle {

// What the reader drives. Each call comes from the reader's own thread.
class InputSink {
 public:
  virtual ~InputSink() = default;
  // Starts serving the lines elsewhere (the main thread), in order; `finished` must be called
  // exactly once per line, from any thread, after that line's final output line was written.
  virtual void deliver(std::vector<std::string> lines, std::function<void()> finished) = 0;
  // Runs the end-of-input step on the main thread and returns once it has run.
  virtual void inputEnded() = 0;
  // Every line has finished after the end of input: the process may exit with status 0.
  virtual void allFinished() = 0;
  // A line did not finish in time after the end of input: the process should shut down (SIGTERM).
  virtual void drainTimedOut() = 0;
};

// The `finished` that readInput hands to InputSink::deliver: gives back the line's permit.
struct PermitReturn {
  std::shared_ptr<runtime::Permits> permits;
  void operator()() const { permits->release(); }
};

// Calls each of `finished` once and empties it. The permit returns among them go back in one
// release per semaphore, so a waiting reader wakes once for the lot. Any thread.
void callFinished(std::vector<std::function<void()>>& finished);

inline constexpr unsigned kLinesInFlight = 128;
inline constexpr std::size_t kReadChunk = 8192;

// Reads `fd` until end of input, framing lines and delivering each under one of 128 permits; a
// flood of input blocks here rather than in memory. End of input is noticed even while every
// permit is held: the peer closing its end (pipe or socket hang-up) ends the wait, the bytes it
// left are read (they are bounded by the kernel's buffer) and their lines are still delivered as
// permits come back. Then runs inputEnded and waits at most `drainWait` for each permit.
// Returns after allFinished or drainTimedOut.
void readInput(int fd, InputSink& sink, std::chrono::milliseconds drainWait = std::chrono::seconds(2));

}  // namespace vantle
