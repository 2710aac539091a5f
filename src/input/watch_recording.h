// The running demonstration's identity, its event count and its two callbacks: stamps each
// recorded event with "at" and forwards it, and answers once when the demonstration ends.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/json.h"
#include "core/dates.h"
#include "core/operation_backend.h"

namespace vantle {

// Main thread only.
class WatchRecording {
 public:
  using Now = std::function<TimePoint()>;
  using Complete = std::function<void(Json answer)>;

  // `now` gives the moment written into each event's "at".
  explicit WatchRecording(Now now) : now_(std::move(now)) {}

  // Starts a demonstration; throws "busy" while one runs (also with the same id).
  void begin(std::string id, Emit emit);
  // Stamps "at", counts and forwards the event; dropped when no demonstration runs.
  void record(Json event);
  // Ends the running demonstration and answers {"ended": reason, "events"} through the
  // completion set for it; nothing when none runs.
  void end(const std::string& reason);

  // Whether the demonstration `id` is the one running.
  bool runs(const std::string& id) const { return id_ == id; }
  const std::optional<std::string>& id() const { return id_; }
  int64_t events() const { return events_; }
  void setComplete(Complete complete) { complete_ = std::move(complete); }

 private:
  Now now_;
  std::optional<std::string> id_;
  int64_t events_ = 0;
  Emit emit_;
  Complete complete_;
};

}  // namespace vantle
