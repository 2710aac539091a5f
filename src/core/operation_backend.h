// The back end seen by the request service: runs one validated operation.
#pragma once

#include <functional>
#include <string>

#include "base/json.h"
#include "runtime/asio.h"

namespace vantle {

// Sends one event map for the running request. Called on the main thread only.
using Emit = std::function<void(Json event)>;

class OperationBackend {
 public:
  virtual ~OperationBackend() = default;

  // Runs `op` with arguments that already passed the operation's schema. Starts and resumes on
  // the main thread; returns the result map or throws (HelperFailure, or anything else, which
  // the wire reports as "helper_failed"). May call `emit` any number of times before returning.
  // Request-task cancellation (SIGTERM) reaches it through the coroutine's cancellation state.
  virtual Awaitable<Json> run(std::string op, Json args, Emit emit) = 0;

  // The app's input has ended. Synchronous, on the main thread; may run more than once.
  virtual void inputClosed() {}
};

}  // namespace vantle
