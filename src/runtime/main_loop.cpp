#include "runtime/main_loop.h"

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

// Room for every request in flight (128) to wait on another process at once, with the helper's
// own background work beside them; a thread idle for ten seconds ends.
BlockingPool& workers() {
  static auto* pool = new BlockingPool(128 + 32, std::chrono::seconds(10));
  return *pool;
}

}  // namespace vantle::runtime
