// Starting a thread: the one way the helper asks the system for one. The system may refuse (a
// process limit, memory): `startThread` then throws std::system_error, and each caller fails the
// one piece of work that needed the thread. Tests make starts refuse on purpose with
// `ThreadStartsRefused`, as a lowered process limit would.
#pragma once

#include <cerrno>
#include <system_error>
#include <thread>
#include <utility>

namespace vantle {

namespace thread_start {
// Whether starts are refused now; set only by `ThreadStartsRefused`.
bool refused() noexcept;
void setRefused(bool refused) noexcept;
}  // namespace thread_start

// A new thread running `body`, of type `Thread` (std::thread or std::jthread). Throws
// std::system_error (EAGAIN) when the system refuses it.
template <class Thread = std::thread, class F>
Thread startThread(F&& body) {
  if (thread_start::refused())
    throw std::system_error(EAGAIN, std::generic_category(), "thread start refused");
  return Thread(std::forward<F>(body));
}

// While one lives, every thread start is refused. Test use only.
class ThreadStartsRefused {
 public:
  ThreadStartsRefused() { thread_start::setRefused(true); }
  ~ThreadStartsRefused() { thread_start::setRefused(false); }
  ThreadStartsRefused(const ThreadStartsRefused&) = delete;
  ThreadStartsRefused& operator=(const ThreadStartsRefused&) = delete;
};

}  // namespace vantle
