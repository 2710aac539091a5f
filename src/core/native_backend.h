// The one back end of the helper: owns every service and routes each operation to it.
#pragma once

#include "core/operation_backend.h"

namespace vantle {

class NativeBackend : public OperationBackend {
 public:
  NativeBackend();
  Awaitable<Json> run(std::string op, Json args, Emit emit) override;
  void inputClosed() override;
};

}  // namespace vantle
