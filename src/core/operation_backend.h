// The back end seen by the request service: the operation table, and the running of one
// admitted request.
#pragma once

#include "base/json.h"
#include "core/operation_call.h"
#include "core/schema.h"
#include "runtime/asio.h"

namespace vantle {

class OperationBackend {
 public:
  virtual ~OperationBackend() = default;

  // The table every line is admitted against. Lives as long as the back end.
  virtual const RequestSchema& schema() const = 0;

  // Runs an admitted request's call. Starts and resumes on the main thread; returns the result
  // map or throws (HelperFailure, or anything else, which the wire reports as "helper_failed").
  // `call` outlives the returned awaitable. Request-task cancellation (SIGTERM) reaches it
  // through the coroutine's cancellation state.
  virtual Awaitable<Json> run(OperationCall& call, Emit emit) = 0;

  // The app's input has ended. Synchronous, on the main thread; may run more than once.
  virtual void inputClosed() {}
};

}  // namespace vantle
