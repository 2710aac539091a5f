#include "chrome/act_gate.h"

namespace vantle {

bool ActGate::going() const {
  if (stopped()) return false;
  return clock_() < deadline_;
}

void ActGate::stop() {
  std::lock_guard guard(lock_);
  stopped_ = true;
}

bool ActGate::stopped() const {
  std::lock_guard guard(lock_);
  return stopped_;
}

}  // namespace vantle
