// The bounded collection of one contacts snapshot, and the stop switch of a running read.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "base/json.h"
#include "core/helper_failure.h"
#include "personal/answer_list.h"
#include "platform/contact_store.h"

namespace vantle {

// The stop switch of one snapshot or handle lookup, shared between the main thread (its stop
// operation, its request's cancellation) and the read on the worker pool. Safe for concurrent use.
class SnapshotRun {
 public:
  void stop() {
    std::lock_guard lock(lock_);
    stopped_ = true;
  }
  bool stopped() {
    std::lock_guard lock(lock_);
    return stopped_;
  }

 private:
  std::mutex lock_;
  bool stopped_ = false;
};

struct SnapshotResult {
  Json cards = Json::array();  // the kept cards, written already (a RawJSON of AnswerList)
  bool truncated = false;
};

// Keeps cards while they fit: at most `snapshotLimit` cards whose counted sizes (each card as
// one compact line of the wire, with its line feed) sum to at most `byteLimit`. The cards are
// written as they are kept, so the main thread only splices the answer.
// REQUIRES: external synchronization.
class SnapshotCollector {
 public:
  static constexpr int64_t snapshotLimit = 20'000;
  static constexpr int64_t byteLimit = AnswerList::byteLimit;

  explicit SnapshotCollector(std::shared_ptr<SnapshotRun> run) : run_(std::move(run)) {}

  // How far a read of the address book need go: a contact past it could not be kept. A read cut
  // there leaves the result truncated.
  static platform::ReadBound bound() { return {snapshotLimit, byteLimit}; }

  // Throws HelperFailure "stopped" when the run was stopped. Returns true when the contact's card
  // was kept; false when it did not fit, which marks the result truncated and ends the collection.
  bool add(const platform::Contact& contact);

  SnapshotResult take();
  int64_t bytes() const { return cards_.bytes(); }

 private:
  std::shared_ptr<SnapshotRun> run_;
  AnswerList cards_;
  bool truncated_ = false;
};

// The "stopped" failure of a stopped read.
HelperFailure stoppedFailure();

}  // namespace vantle
