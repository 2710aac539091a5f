#include "personal/snapshot_collector.h"

#include <limits>

#include "core/helper_failure.h"
#include "core/wire.h"
#include "personal/contact_cards.h"

namespace vantle {

HelperFailure stoppedFailure() {
  return {"stopped", "Stopped on this computer."};
}

bool SnapshotCollector::add(const Contact& contact) {
  if (run_->stopped()) throw stoppedFailure();
  Json card = snapshotCard(contact);
  int64_t size;
  try {
    size = static_cast<int64_t>(Wire::encode(card).size());  // the line's own feed is the "+ 1"
  } catch (...) {
    size = std::numeric_limits<int64_t>::max();
  }
  if (count_ < snapshotLimit && byteLimit - bytes_ >= size) {
    result_.cards.push_back(std::move(card));
    ++count_;
    bytes_ += size;
    return true;
  }
  result_.truncated = true;
  return false;
}

}  // namespace vantle
