// A decoded request ready to run, and the event callback it streams through.
#pragma once

#include <functional>

#include "base/json.h"
#include "runtime/asio.h"

namespace vantle {

// Sends one event map for the running request. Called on the main thread only.
using Emit = std::function<void(Json event)>;

// The typed arguments of one admitted request bound to the service that serves it. Starts and
// resumes on the main thread; returns the result map or throws (HelperFailure, or anything else,
// which the wire reports as "helper_failed"). May call `emit` any number of times before it
// returns. Run at most once; it must outlive the awaitable it returns.
using OperationCall = std::function<Awaitable<Json>(Emit emit)>;

}  // namespace vantle
