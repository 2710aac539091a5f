#include "input/front_history.h"

#include <cmath>

namespace vantle {

void FrontStall::ticked(double now) {
  if (last && now - *last > late) ended = now;
  last = now;
}

bool FrontStall::held(double now) const {
  if (!last) return true;
  if (now - *last > late) return true;  // the ticker is behind
  if (!ended) return false;
  return now - *ended < late;
}

void FrontHistory::record(const FrontApp& app, double at, bool held) {
  if (!entries_.empty() && entries_.back().app.pid == app.pid) return;
  entries_.push_back({app, at, held});
  if (entries_.size() > keep) entries_.erase(entries_.begin(), entries_.end() - keep);
}

std::optional<FrontApp> FrontHistory::before(int32_t pid, double since, double until) const {
  if (entries_.size() < 2) return std::nullopt;
  const Entry& last = entries_.back();
  if (last.app.pid != pid || last.at < since || last.at > until) return std::nullopt;
  const Entry& previous = entries_[entries_.size() - 2];
  if (!(previous.at < since)) return std::nullopt;
  return previous.app;
}

namespace FrontInput {

using platform::EventType;

const EventType presses[9] = {EventType::leftMouseDown, EventType::leftMouseUp,    EventType::rightMouseDown,
                              EventType::rightMouseUp,  EventType::otherMouseDown, EventType::otherMouseUp,
                              EventType::keyDown,       EventType::keyUp,          EventType::flagsChanged};

std::optional<double> since(const std::function<double(EventType)>& secondsSince) {
  std::optional<double> least;
  for (EventType type : presses) {
    double seconds = secondsSince(type);
    if (!std::isfinite(seconds) || seconds < 0) return std::nullopt;
    if (!least || seconds < *least) least = seconds;
  }
  return least;
}

std::optional<bool> theirs(std::optional<double> seconds, double now, double start) {
  if (!seconds) return std::nullopt;
  return now - *seconds >= start - window;
}

}  // namespace FrontInput

}  // namespace vantle
