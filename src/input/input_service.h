// The input service as the dispatcher reaches it: posting actions, releasing held input, idle time.
#pragma once

#include <cstdint>
#include <vector>

#include "base/json.h"
#include "input/input_plan.h"
#include "runtime/asio.h"

namespace vantle {

// "input.run": the actions, read, to post on the display of index `display` in the display list.
struct InputRunArgs {
  int64_t display = 0;
  std::vector<InputAction> actions;

  // Throws HelperFailure::badInput() for an action the input plan refuses (all but a point off
  // the display, which the run checks on the display it finds).
  static InputRunArgs read(const Json& args);
};

// One per helper; main thread only.
class InputService {
 public:
  virtual ~InputService() = default;
  // "input.idle": how long the person has not touched keyboard or mouse. Needs no state.
  virtual Json idle() = 0;
  // "input.run": posts the actions' events in order on one display and answers once all are
  // posted. Throws "os_permission" without Accessibility trust and "stopped" when
  // "input.release" stops the list; a cancelled request ends between two actions with the
  // cancellation error.
  virtual Awaitable<Json> run(InputRunArgs args) = 0;
  // Lets go of every key and button the helper holds and stops a running list:
  // {"released": count}. The last step of "input.release". Never fails.
  virtual Json release() = 0;
};

}  // namespace vantle
