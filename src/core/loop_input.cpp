#include "core/loop_input.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/hangup_watch.h"

namespace vantle {
namespace {

// True when `fd` polls readable now (for a watch: its peer has closed).
bool readableNow(int fd) {
  pollfd p{fd, POLLIN, 0};
  int n;
  while ((n = poll(&p, 1, 0)) < 0 && errno == EINTR) {
  }
  return n > 0 && p.revents != 0;
}

// Takes `fd` into a loop-watched descriptor, or closes it when the loop cannot watch it.
std::optional<asio::posix::stream_descriptor> watched(asio::io_context& context, int fd) {
  if (fd < 0) return std::nullopt;
  asio::posix::stream_descriptor descriptor(context);
  asio::error_code error;
  descriptor.assign(fd, error);
  if (error) {
    close(fd);
    return std::nullopt;
  }
  return descriptor;
}

}  // namespace

bool LoopInput::canWatch(int fd) {
  struct stat status {};
  return fstat(fd, &status) == 0 && (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode));
}

LoopInput::LoopInput(asio::io_context& context, int fd, InputSink& sink, std::chrono::milliseconds drainWait)
    : context_(context),
      fd_(fd),
      sink_(sink),
      drainWait_(drainWait),
      readable_(watched(context, fcntl(fd, F_DUPFD_CLOEXEC, 3))),
      hangup_(watched(context, platform::openHangupWatch(fd))),
      deadline_(context) {}

void LoopInput::start() {
  schedulePump();
}

void LoopInput::schedulePump() {
  if (pumpPosted_) return;
  pumpPosted_ = true;
  asio::post(context_, [this] { pump(); });
}

// One step of the reader, run on the loop whenever something changed: reads at most one chunk,
// hands its lines over while permits last, and then waits for whatever comes next.
void LoopInput::pump() {
  pumpPosted_ = false;
  if (stage_ == Stage::done) return;
  if (stage_ == Stage::draining) {
    if (free_ == kLinesInFlight) {
      stage_ = Stage::done;
      deadline_.cancel();
      sink_.allFinished();
    }
    return;
  }
  if (pending_.empty() && !ended_ && !readSome()) {
    awaitReadable();
    return;
  }
  handOver();
  if (!pending_.empty()) {
    // Every permit is held; one coming back pumps again. Meanwhile the app may hang up.
    if (!ended_ && hangup_ && readableNow(hangup_->native_handle())) collectRest();
    if (ended_) {
      armDeadline();
    } else {
      watchHangup();
    }
    return;
  }
  if (ended_) {
    endInput();
    return;
  }
  schedulePump();  // the next chunk, once this turn's answers are out
}

// Reads what the descriptor holds now, at most one chunk, into pending_, and notes its end.
// Returns false when it holds nothing yet. Reads only bytes that are there, so it never waits.
bool LoopInput::readSome() {
  int available = 0;
  if (ioctl(fd_, FIONREAD, &available) != 0) available = 0;
  // With nothing to read, only a closed or failed peer makes the read below return at once.
  if (available <= 0 && !readableNow(fd_)) return false;
  char buffer[kReadChunk];
  const std::size_t want = available > 0 ? std::min<std::size_t>(available, kReadChunk) : kReadChunk;
  ssize_t n;
  while ((n = read(fd_, buffer, want)) < 0 && errno == EINTR) {
  }
  if (n > 0) {
    for (auto& line : framer_.append({buffer, static_cast<std::size_t>(n)}))
      pending_.push_back(std::move(line));
    return true;
  }
  if (n < 0 && errno == EAGAIN) return false;  // an input that shares its open file with the output
  ended_ = true;  // end of input (a read error counts as one); a last line without a line feed is dropped
  return true;
}

// The lines that get a permit go over together, one hand-over per chunk read.
void LoopInput::handOver() {
  std::vector<std::string> batch;
  while (!pending_.empty() && free_ > 0) {
    --free_;
    batch.push_back(std::move(pending_.front()));
    pending_.pop_front();
  }
  if (!batch.empty()) sink_.deliver(std::move(batch), [this] { permitBack(); });
}

void LoopInput::permitBack() {
  ++free_;
  if (ended_ && stage_ != Stage::done) armDeadline();  // the next permit gets its own drainWait_
  schedulePump();
}

void LoopInput::awaitReadable() {
  if (readArmed_) return;
  if (!readable_) {
    ended_ = true;  // an input the loop cannot watch after all: nothing more is read from it
    schedulePump();
    return;
  }
  readArmed_ = true;
  readable_->async_wait(asio::posix::stream_descriptor::wait_read, [this](const asio::error_code& error) {
    if (error == asio::error::operation_aborted) return;  // the reader is gone
    readArmed_ = false;
    if (error) ended_ = true;
    pump();
  });
}

void LoopInput::watchHangup() {
  if (hangupArmed_ || !hangup_) return;  // without a watch, a permit coming back still pumps
  hangupArmed_ = true;
  hangup_->async_wait(asio::posix::stream_descriptor::wait_read, [this](const asio::error_code& error) {
    if (error == asio::error::operation_aborted) return;  // the reader is gone
    hangupArmed_ = false;
    if (stage_ != Stage::reading || ended_) return;
    collectRest();
    pump();
  });
}

// The app has closed its end: what it left is bounded by the kernel's buffer, so all of it is
// read now, and its lines are served as permits come back.
void LoopInput::collectRest() {
  while (!ended_) {
    if (!readSome()) ended_ = true;  // nothing left although the peer closed: a failed descriptor
  }
}

void LoopInput::armDeadline() {
  deadline_.expires_after(drainWait_);
  deadline_.async_wait([this](const asio::error_code& error) {
    if (error || stage_ == Stage::done) return;  // restarted or cancelled, or the reader is gone
    stage_ = Stage::done;
    sink_.drainTimedOut();
  });
}

void LoopInput::endInput() {
  stage_ = Stage::draining;
  sink_.inputEnded();
  if (free_ < kLinesInFlight) armDeadline();
  schedulePump();
}

}  // namespace vantle
