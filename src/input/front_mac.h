// The live FrontSystem over the simulated desktop: the front app, the person's input, app
// activations (with the 0.25-second main-thread ticker that marks observations after a stall as
// held), and raising an app through its AXFrontmost attribute.
#pragma once

#include <chrono>
#include <memory>

#include "input/front_system.h"
#include "platform/activation_watch.h"
#include "platform/desktop.h"

namespace vantle {

class FrontMac final : public FrontSystem {
 public:
  // Reports to `main` (the main thread's executor). `desktop` must outlive this object.
  FrontMac(platform::Desktop& desktop, asio::any_io_executor main);

  bool trusted() override;
  std::optional<FrontApp> front() override;
  std::optional<double> sinceInput() override;
  void watch(Handler handler) override;
  std::set<int32_t> ownPids() override;
  Awaitable<bool> raise(FrontApp app) override;

  // Raises nothing but the very app that was recorded: it still runs under the same pid, bundle
  // id and launch date, and accepts AXFrontmost within 1.0 second. Blocks: off the main thread.
  static bool raiseNow(platform::Desktop& desktop, const FrontApp& app);

 private:
  // What the ticker and the activation handler reach; they hold it weakly.
  struct Watching {
    FrontStall stall;
    Handler handler;
  };
  static Awaitable<void> tick(std::weak_ptr<Watching> watching, platform::Clock& clock);
  static Awaitable<void> startActivations(std::weak_ptr<Watching> watching, platform::ActivationWatch* activations,
                                          asio::any_io_executor main);
  static constexpr std::chrono::milliseconds kActivationsAfter{50};
  double now();

  platform::Desktop& desktop_;
  asio::any_io_executor main_;
  std::shared_ptr<Watching> watching_;
  std::unique_ptr<platform::ActivationWatch> activations_;
};

// A FrontApp of a running application.
FrontApp frontApp(const platform::RunningApplication& app);

}  // namespace vantle
