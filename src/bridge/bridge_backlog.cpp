/*
 * Keeps a share's count and the session total in step under one lock, so both bounds are tested
 * together.
 */
#include "bridge/bridge_backlog.h"

namespace vantle::bridge {

void BridgeBacklog::take(Share& share, std::size_t bytes) {
  std::unique_lock guard(lock_);
  drained_.wait(guard, [&] {
    bool shareFits = share.waiting == 0 || share.waiting + bytes <= perConnection_;
    bool totalFits = waiting_ == 0 || waiting_ + bytes <= total_;
    return shareFits && totalFits;
  });
  share.waiting += bytes;
  waiting_ += bytes;
}

void BridgeBacklog::give(Share& share, std::size_t bytes) {
  {
    std::lock_guard guard(lock_);
    share.waiting -= bytes;
    waiting_ -= bytes;
  }
  // Wakes every reader, since one whose own share is still full could otherwise take the only
  // wake-up.
  drained_.notify_all();
}

std::size_t BridgeBacklog::waiting() {
  std::lock_guard guard(lock_);
  return waiting_;
}

}  // namespace vantle::bridge
