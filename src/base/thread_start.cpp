/*
 * Keeps one process-wide flag that startThread reads; relaxed order is enough, as the flag
 * publishes no other data.
 */
#include "base/thread_start.h"

#include <atomic>

namespace vantle::thread_start {
namespace {

std::atomic<bool> refusing{false};

}  // namespace

bool refused() noexcept {
  return refusing.load(std::memory_order_relaxed);
}

void setRefused(bool refused) noexcept {
  refusing.store(refused, std::memory_order_relaxed);
}

}  // namespace vantle::thread_start
