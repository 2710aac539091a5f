// The input service: posts an "input.run" action list as keyboard and mouse events on one
// display, lets go of what its own events hold down, and reads how long the person has been idle.
#pragma once

#include <cstdint>

#include "input/held_input.h"
#include "input/input_plan.h"
#include "input/input_service.h"
#include "platform/desktop.h"
#include "platform/input_events.h"

namespace vantle {

class LiveInputService final : public InputService {
 public:
  // Posts through `desktop`, which must outlive the service.
  explicit LiveInputService(platform::Desktop& desktop) : desktop_(desktop) {}

  Json idle() override;
  Awaitable<Json> run(InputRunArgs args) override;
  Json release() override;

  // Whether secure keyboard entry is on.
  bool secureInput();

  // Test hooks: the state a run leaves behind.
  bool running() const { return running_; }
  int64_t generation() const { return generation_; }
  const HeldInput& held() const { return held_; }

 private:
  struct Release {  // one thing to let go: a key, or a button held at a point
    bool isKey;
    uint16_t code;
    uint32_t button;
    ScreenPoint point;
  };

  ScreenRect displayBounds(int64_t index);
  Awaitable<Json> post(const InputPlan& plan, int64_t generation);
  Awaitable<void> check(int64_t generation);
  Awaitable<void> pause(int64_t milliseconds);
  Awaitable<void> type(const std::string& text, const platform::EventSource& source, int64_t generation);
  void mouse(const MouseCommand& command, const platform::EventSource& source);
  void keys(const KeysCommand& command, const platform::EventSource& source);
  void scroll(const ScrollCommand& command, const platform::EventSource& source);
  void releaseKeys();
  void postRelease(const Release& what);

  platform::Desktop& desktop_;
  bool running_ = false;
  int64_t generation_ = 0;
  HeldInput held_;
};

}  // namespace vantle
