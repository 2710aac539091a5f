// The request service: one input line in, its event lines and exactly one final line out.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/json.h"
#include "core/operation_backend.h"
#include "core/request.h"

namespace vantle {

// Writes one output map (event, result or failure line). Main thread only.
using Output = std::function<void(const Json& line)>;

class Service {
 public:
  static constexpr std::size_t kMaxActive = 128;

  explicit Service(std::unique_ptr<OperationBackend> backend);

  // The synchronous first half of serving a line: decodes it and refuses it (an invalid line, or
  // "busy" for a running id or 128 running ids) through `output`, returning nothing; otherwise
  // marks its id running and returns the request for run. Never throws. Main thread only.
  std::optional<Request> admit(std::string_view line, const Output& output);

  // Runs an admitted request and hands its events and final line to `output`; its id leaves the
  // running set after a result is written, before a failure is. Never throws. Main thread only.
  Awaitable<void> run(Request request, Output output);

  // Passes the end of the app's input to the back end, synchronously. Main thread only.
  void inputClosed();

 private:
  std::optional<Request> admitLine(std::string_view line, const Output& output, std::string& id);

  std::unique_ptr<OperationBackend> backend_;
  std::set<std::string, std::less<>> active_;
};

}  // namespace vantle
