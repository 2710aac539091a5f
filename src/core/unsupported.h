// The answer of an operation whose service is not built into this helper.
#pragma once

#include "base/json.h"
#include "core/helper_failure.h"
#include "runtime/asio.h"

namespace vantle {

inline HelperFailure notSupported() {
  return {"not_supported", "That Mac helper operation is not supported."};
}

// An awaitable that fails with notSupported() when awaited.
inline Awaitable<Json> unsupportedAsync() {
  throw notSupported();
  co_return Json::object();
}

}  // namespace vantle
