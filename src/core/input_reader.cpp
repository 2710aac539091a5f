#include "core/input_reader.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <memory>
#include <utility>

#include "core/line_framer.h"

namespace vantle {
namespace {

// One read; returns the bytes, or nothing at end of input (a read error other than EINTR counts
// as end of input). A descriptor that shares its open file with a non-blocking standard output
// (a terminal, one socket for both) is waited on as a blocking read would wait.
bool readChunk(int fd, char* buffer, std::string& out) {
  for (;;) {
    const ssize_t n = read(fd, buffer, kReadChunk);
    if (n > 0) {
      out.assign(buffer, static_cast<std::size_t>(n));
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd in{fd, POLLIN, 0};
      poll(&in, 1, -1);
      continue;
    }
    return false;
  }
}

}  // namespace

void callFinished(std::vector<std::function<void()>>& finished) {
  std::shared_ptr<runtime::Permits> permits;
  unsigned returned = 0;
  for (auto& call : finished) {
    const auto* permit = call.target<PermitReturn>();
    if (permit && (!permits || permit->permits == permits)) {
      permits = permit->permits;
      ++returned;
    } else {
      call();
    }
  }
  if (returned > 0) permits->release(returned);
  finished.clear();
}

void readInput(int fd, InputSink& sink, std::chrono::milliseconds drainWait) {
  auto permits = std::make_shared<runtime::Permits>(kLinesInFlight);
  LineFramer framer;
  std::deque<std::string> pending;
  auto buffer = std::make_unique<char[]>(kReadChunk);
  std::string chunk;
  bool ended = false;

  const auto take = [&](std::deque<std::string>& lines) {
    while (readChunk(fd, buffer.get(), chunk)) {
      for (auto& line : framer.append(chunk)) lines.push_back(std::move(line));
      if (!lines.empty()) return;
    }
    ended = true;  // bytes still in the framer (a last line without a line feed) are dropped
  };

  // Lines that hold a permit are handed over together, one hand-over per chunk read.
  std::vector<std::string> batch;
  const auto flush = [&] {
    if (!batch.empty()) sink.deliver(std::exchange(batch, {}), PermitReturn{permits});
  };

  for (;;) {
    if (pending.empty()) {
      flush();
      if (ended) break;
      take(pending);
      continue;
    }
    if (!permits->tryAcquire()) {
      flush();
      const auto wait = ended ? permits->acquire(-1, drainWait) : permits->acquire(fd);
      if (wait == runtime::Permits::Wait::hangup) {
        // The app closed its end while every permit is held: collect what it left.
        std::deque<std::string> rest;
        while (!ended) take(rest);
        for (auto& line : rest) pending.push_back(std::move(line));
        continue;
      }
      if (wait == runtime::Permits::Wait::timedOut) {
        sink.drainTimedOut();
        return;
      }
    }
    batch.push_back(std::move(pending.front()));
    pending.pop_front();
  }

  sink.inputEnded();
  for (unsigned i = 0; i < kLinesInFlight; ++i) {
    if (permits->acquire(-1, drainWait) != runtime::Permits::Wait::acquired) {
      sink.drainTimedOut();
      return;
    }
  }
  sink.allFinished();
}

}  // namespace vantle
