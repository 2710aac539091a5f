#include "personal/snapshot_collector.h"

#include "core/helper_failure.h"
#include "personal/contact_cards.h"

namespace vantle {

HelperFailure stoppedFailure() {
  return {"stopped", "Stopped on this computer."};
}

bool SnapshotCollector::add(const Contact& contact) {
  if (run_->stopped()) throw stoppedFailure();
  // A card that cannot be written never fits; one that cannot fit is not written.
  if (cards_.size() < snapshotLimit && cards_.mayFit(carriedBytes(contact)) &&
      cards_.add(snapshotCard(contact))) {
    return true;
  }
  truncated_ = true;
  return false;
}

SnapshotResult SnapshotCollector::take() {
  return SnapshotResult{cards_.take(), truncated_};
}

}  // namespace vantle
