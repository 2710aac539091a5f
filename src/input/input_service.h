// The input service as the dispatcher reaches it: posting actions, releasing held input, idle time.
#pragma once

#include "core/json.h"
#include "core/unsupported.h"

namespace vantle {

// One per helper; main thread only.
class InputService {
 public:
  virtual ~InputService() = default;
  virtual Json idle() = 0;                  // "input.idle"
  virtual Awaitable<Json> run(Json args) = 0;  // "input.run"
  // Lets go of every key and button the helper holds and stops a running list:
  // {"released": count}. The last step of "input.release".
  virtual Json release() = 0;
};

class UnsupportedInputService final : public InputService {
 public:
  Json idle() override { throw notSupported(); }
  Awaitable<Json> run(Json) override { return unsupportedAsync(); }
  Json release() override { throw notSupported(); }
};

}  // namespace vantle
