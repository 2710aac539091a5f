// The request service: one input line in, its event lines and exactly one final line out.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "base/json.h"
#include "core/operation_backend.h"

namespace vantle {

// Writes one output map (event, result or failure line). Main thread only.
using Output = std::function<void(const Json& line)>;

class Service {
 public:
  static constexpr std::size_t kMaxActive = 128;

  explicit Service(std::unique_ptr<OperationBackend> backend);

  // Serves one line: decodes it, refuses a running id with "busy", runs the operation and hands
  // its events and final line to `output`. Never throws. Main thread only.
  Awaitable<void> receive(std::string line, Output output);

  // Passes the end of the app's input to the back end, synchronously. Main thread only.
  void inputClosed();

 private:
  std::unique_ptr<OperationBackend> backend_;
  std::set<std::string> active_;
};

}  // namespace vantle
