#include "core/native_backend.h"

#include "core/helper_failure.h"

namespace vantle {

NativeBackend::NativeBackend() = default;

Awaitable<Json> NativeBackend::run(std::string, Json, Emit) {
  throw HelperFailure("not_supported", "That Mac helper operation is not supported.");
  co_return Json::object();
}

void NativeBackend::inputClosed() {}

}  // namespace vantle
