#include "runtime/serial_queue.h"

#include <pthread.h>

#include <asio/post.hpp>

#include "base/thread_start.h"

namespace vantle::runtime {

std::shared_ptr<SerialQueue> SerialQueue::make(const std::string& label) {
  return std::shared_ptr<SerialQueue>(new SerialQueue(label.substr(label.size() > 15 ? label.size() - 15 : 0)));
}

asio::io_context::executor_type SerialQueue::executor() {
  start();
  return context_.get_executor();
}

bool SerialQueue::started() const {
  std::lock_guard lock(mutex_);
  return started_;
}

void SerialQueue::start() {
  std::lock_guard lock(mutex_);
  if (started_) return;
  // The thread keeps the queue alive until its io_context runs out of work. A refusal throws
  // before the queue counts as started, so the next use tries again.
  startThread([queue = shared_from_this()] {
    pthread_setname_np(pthread_self(), queue->name_.c_str());
    queue->context_.run();
  }).detach();
  started_ = true;
}

void SerialQueue::release() {
  std::lock_guard lock(mutex_);
  if (released_) return;
  released_ = true;
  // Never started, nothing was queued: there is no thread to let go.
  if (!started_) {
    work_.reset();
    return;
  }
  asio::post(context_, [this] { work_.reset(); });
}

}  // namespace vantle::runtime
