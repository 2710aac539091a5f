// Work the simulated desktop does later (an open's answer, a launch finishing, a delayed
// reaction), each on its own thread once its delay has passed on the desktop's clock. Stopping
// cuts every wait short, drops the work not yet due and joins the threads. Safe for concurrent use.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

#include "platform/clock.h"

namespace vantle::platform {

class DelayedWork {
 public:
  explicit DelayedWork(Clock& clock) : clock_(clock) {}
  ~DelayedWork() { stop(); }
  DelayedWork(const DelayedWork&) = delete;
  DelayedWork& operator=(const DelayedWork&) = delete;

  // Runs `work` on a thread of its own once `delay` has passed; never after `stop`. Throws
  // std::system_error, and drops the work, when the system refuses the thread.
  void after(Clock::Duration delay, std::function<void()> work);

  // Blocks the calling thread for `delay`; false when stopped first.
  bool sleep(Clock::Duration delay) { return clock_.sleepFor(delay, stop_.get_token()); }

  // Ends every wait, drops the work not yet due, and waits for work already running. Later
  // calls of `after` are dropped. Must not be called from a work item.
  void stop();

 private:
  struct Job {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  Clock& clock_;
  std::stop_source stop_;
  std::mutex mutex_;
  std::list<Job> jobs_;
  bool stopped_ = false;
};

}  // namespace vantle::platform
