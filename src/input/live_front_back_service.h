// The front-app history, kept for the helper's life, and the two operations over it: giving the
// focus back from a browser to the app that was in front before it ("apps.frontBack"), and the
// seconds since the person's last press ("apps.presses").
#pragma once

#include <functional>
#include <memory>

#include "input/front_back_service.h"
#include "input/front_history.h"
#include "input/front_system.h"

namespace vantle {

class LiveFrontBackService final : public FrontBackService {
 public:
  using Clock = std::function<double()>;  // the current time, seconds since 1970

  // Records the app now in front (not held) and starts watching activations.
  LiveFrontBackService(std::unique_ptr<FrontSystem> system, Clock clock);

  // Every refusal is an answer with a "reason"; only ill-typed arguments throw ("bad_input").
  Awaitable<Json> giveBack(FrontBackArgs args) override;
  Json presses() override;

  const FrontHistory& history() const { return history_; }

 private:
  std::unique_ptr<FrontSystem> system_;
  Clock clock_;
  FrontHistory history_;
  std::shared_ptr<LiveFrontBackService*> self_;  // the activation handler holds it weakly
};

// The machine's wall clock in seconds since 1970.
double wallClockSeconds();

}  // namespace vantle
