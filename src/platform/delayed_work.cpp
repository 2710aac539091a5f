#include "platform/delayed_work.h"

#include <exception>
#include <system_error>

#include "base/thread_start.h"

namespace vantle::platform {

void DelayedWork::after(Clock::Duration delay, std::function<void()> work) {
  std::list<Job> finished;
  std::exception_ptr refused;
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    for (auto it = jobs_.begin(); it != jobs_.end();) {
      auto next = std::next(it);
      if (it->done->load()) finished.splice(finished.end(), jobs_, it);
      it = next;
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    try {
      std::thread thread = startThread([this, delay, work = std::move(work), done, stop = stop_.get_token()] {
        if (clock_.sleepFor(delay, stop)) work();
        done->store(true);
      });
      jobs_.push_back(Job{std::move(thread), std::move(done)});
    } catch (const std::system_error&) {
      refused = std::current_exception();
    }
  }
  for (auto& job : finished) job.thread.join();  // returning already
  if (refused) std::rethrow_exception(refused);
}

void DelayedWork::stop() {
  std::list<Job> running;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    running.swap(jobs_);
  }
  stop_.request_stop();
  for (auto& job : running) job.thread.join();
}

}  // namespace vantle::platform
