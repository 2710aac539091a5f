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

asio::thread_pool& workers() {
  static auto* pool = new asio::thread_pool(std::max(4u, std::thread::hardware_concurrency()));
  return *pool;
}

}  // namespace vantle::runtime
