#include "core/output_queue.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "core/input_reader.h"

namespace vantle {

OutputQueue::OutputQueue(asio::io_context& context, int fd)
    : context_(context), fd_(fd), flags_(fcntl(fd, F_GETFL)) {
  if (flags_ < 0) {
    closed_ = true;  // nothing to write to: every line is dropped
    return;
  }
  fcntl(fd_, F_SETFL, flags_ | O_NONBLOCK);
  const int copy = fcntl(fd_, F_DUPFD_CLOEXEC, 3);
  if (copy >= 0) ready_.emplace(context_, copy);
}

OutputQueue::~OutputQueue() {
  restoreMode();
}

void OutputQueue::restoreMode() const {
  if (flags_ >= 0) fcntl(fd_, F_SETFL, flags_);
}

void OutputQueue::push(std::string bytes) {
  pushed_ += bytes.size();
  if (closed_) {
    written_ = pushed_;
  } else {
    if (pending_.empty() && bytes.size() >= kWriteAtOnce) {
      pending_ = std::move(bytes);  // a large frame line is not copied
    } else {
      pending_.append(bytes);  // into the buffer kept from earlier writes
    }
    if (waiting() >= kWriteAtOnce && !awaiting_) writeSome();
    while (waiting() > kMaxWaiting && !closed_) {
      waitForApp(-1);
      writeSome();
    }
  }
  scheduleFlush();
}

void OutputQueue::afterWritten(std::function<void()> call) {
  calls_.emplace_back(pushed_, std::move(call));
  scheduleFlush();
}

void OutputQueue::scheduleFlush() {
  if (flushPosted_) return;
  flushPosted_ = true;
  asio::post(context_, [this] { flush(); });
}

void OutputQueue::flush() {
  flushPosted_ = false;
  if (!awaiting_) writeSome();
  runFinished();
  if (waiting() > 0 && !awaiting_) awaitWritable();
}

void OutputQueue::writeSome() {
  while (waiting() > 0) {
    const ssize_t n = write(fd_, pending_.data() + sent_, waiting());
    if (n > 0) {
      sent_ += static_cast<std::size_t>(n);
      written_ += static_cast<std::uint64_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      break;
    } else {
      closed_ = true;  // the app closed its end (EPIPE) or the descriptor failed
      written_ = pushed_;
      sent_ = pending_.size();
    }
  }
  if (waiting() == 0) {
    if (pending_.capacity() > kKeptCapacity) {
      pending_ = std::string();
    } else {
      pending_.clear();
    }
    sent_ = 0;
  } else if (sent_ >= kWriteAtOnce) {
    pending_.erase(0, sent_);
    sent_ = 0;
  }
}

void OutputQueue::awaitWritable() {
  if (!ready_) {
    waitForApp(-1);  // no descriptor to wait on through the loop: wait as a blocking write would
    scheduleFlush();
    return;
  }
  awaiting_ = true;
  ready_->async_wait(asio::posix::stream_descriptor::wait_write, [this](const asio::error_code& error) {
    if (error == asio::error::operation_aborted) return;  // the queue is gone
    awaiting_ = false;
    if (error) waitForApp(-1);  // a descriptor the loop cannot watch: wait as a blocking write would
    flush();
  });
}

void OutputQueue::runFinished() {
  while (!calls_.empty() && calls_.front().first <= written_) {
    due_.push_back(std::move(calls_.front().second));
    calls_.pop_front();
  }
  callFinished(due_);
}

void OutputQueue::waitForApp(int timeoutMs) {
  pollfd out{fd_, POLLOUT, 0};
  while (poll(&out, 1, timeoutMs) < 0 && errno == EINTR) {
  }
}

void OutputQueue::drainForExit(std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    writeSome();
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (waiting() == 0 || left <= 0) break;
    waitForApp(static_cast<int>(left));
  }
  restoreMode();
}

}  // namespace vantle
