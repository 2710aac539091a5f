// The input service as the dispatcher reaches it: posting actions, releasing held input, idle time.
#pragma once

#include "base/json.h"
#include "runtime/asio.h"

namespace vantle {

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
  virtual Awaitable<Json> run(Json args) = 0;
  // Lets go of every key and button the helper holds and stops a running list:
  // {"released": count}. The last step of "input.release". Never fails.
  virtual Json release() = 0;
};

}  // namespace vantle
