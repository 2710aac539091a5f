#include "runtime/main_loop.h"

#include <algorithm>
#include <thread>

namespace vantle::runtime {

// Both live for the whole process and are never destroyed: the process ends with _exit while
// worker threads may still run, and no static destructor may race them.
asio::io_context& mainContext() {
  static auto* context = new asio::io_context(1);
  return *context;
}

void runMainLoop(asio::io_context& context, std::chrono::microseconds lookFor) {
  while (!context.stopped()) {
    if (context.poll() > 0) continue;
    const auto until = std::chrono::steady_clock::now() + lookFor;
    std::size_t ran = 0;
    while (ran == 0 && !context.stopped() && std::chrono::steady_clock::now() < until) ran = context.poll();
    if (ran == 0) context.run_one();
  }
}

asio::thread_pool& workers() {
  static auto* pool = new asio::thread_pool(std::max(4u, std::thread::hardware_concurrency()));
  return *pool;
}

}  // namespace vantle::runtime
