#include "input/watch_recording.h"

#include <utility>

#include "core/helper_failure.h"

namespace vantle {

void WatchRecording::begin(std::string id, Emit emit) {
  if (id_) throw HelperFailure("busy", "A demonstration is already being recorded.");
  id_ = std::move(id);
  emit_ = std::move(emit);
  events_ = 0;
}

void WatchRecording::record(Json event) {
  if (!id_) return;
  event["at"] = timestamp(now_());
  ++events_;
  // A copy, so an emit that ends the demonstration does not destroy the callback it runs in.
  Emit emit = emit_;
  if (emit) emit(std::move(event));
}

void WatchRecording::end(const std::string& reason) {
  if (!id_) return;
  id_.reset();
  emit_ = nullptr;
  Complete complete = std::exchange(complete_, nullptr);
  if (complete) complete(Json{{"ended", reason}, {"events", events_}});
}

}  // namespace vantle
