#include "runtime/blocking_pool.h"

#include <pthread.h>

#include <system_error>

#include "base/thread_start.h"

namespace vantle::runtime {

BlockingPool::BlockingPool(std::size_t maxThreads, std::chrono::milliseconds idleFor)
    : maxThreads_(maxThreads < 1 ? 1 : maxThreads), idleFor_(idleFor) {}

BlockingPool::~BlockingPool() {
  std::unique_lock lock(mutex_);
  ending_ = true;
  wake_.notify_all();
  retired_.wait(lock, [this] { return threads_ == 0; });
}

std::size_t BlockingPool::threads() const {
  std::lock_guard lock(mutex_);
  return threads_;
}

std::size_t BlockingPool::peakThreads() const {
  std::lock_guard lock(mutex_);
  return peak_;
}

BlockingPool::Hold BlockingPool::hold() {
  std::lock_guard lock(mutex_);
  if (threads_ == 0) startLocked();
  ++holds_;
  return Hold(*this);
}

void BlockingPool::release() {
  std::lock_guard lock(mutex_);
  --holds_;
}

void BlockingPool::submit(std::unique_ptr<Job> job) {
  std::lock_guard lock(mutex_);
  jobs_.push_back(std::move(job));
  // Each queued job needs a thread of its own: the idle ones each take one, and a job beyond
  // them starts a thread rather than wait behind work that may block for seconds.
  if (jobs_.size() > idle_ && threads_ < maxThreads_) {
    try {
      startLocked();
      return;
    } catch (const std::system_error&) {
      // Refused: the job stays queued for the next thread that comes free or starts.
    }
  }
  wake_.notify_one();
}

void BlockingPool::startLocked() {
  startThread([this] { serve(); }).detach();
  ++threads_;
  if (threads_ > peak_) peak_ = threads_;
}

void BlockingPool::serve() {
  pthread_setname_np(pthread_self(), "blocking");
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!jobs_.empty()) {
      std::unique_ptr<Job> job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job->run();
      job.reset();
      lock.lock();
      continue;
    }
    if (ending_) break;
    ++idle_;
    const bool woken = wake_.wait_for(lock, idleFor_, [this] { return !jobs_.empty() || ending_; });
    --idle_;
    // The last thread stays while a hold promises that work posted now will run.
    if (!woken && (holds_ == 0 || threads_ > 1)) break;
  }
  // The last touch of the pool, under its lock: the destructor cannot return before it is released.
  --threads_;
  retired_.notify_all();
}

}  // namespace vantle::runtime
