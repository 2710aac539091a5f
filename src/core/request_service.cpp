#include "core/request_service.h"

#include <memory>

#include "core/helper_failure.h"
#include "core/wire.h"

namespace vantle {
namespace {

// The lines are built member by member: an initializer list would build and copy a pair array
// per member, on the path every answer and event takes.
Json eventLine(const std::string& id, Json event) {
  Json::object_t line;
  line.emplace("event", std::move(event));
  line.emplace("id", id);
  return Json(std::move(line));
}

Json resultLine(const std::string& id, Json result) {
  Json::object_t line;
  line.emplace("id", id);
  line.emplace("ok", true);
  line.emplace("result", std::move(result));
  return Json(std::move(line));
}

}  // namespace

Service::Service(std::unique_ptr<OperationBackend> backend) : backend_(std::move(backend)) {}

std::optional<Request> Service::admit(std::string_view line, const Output& output) {
  std::string id;
  try {
    return admitLine(line, output, id);
  } catch (...) {
    // Anything that goes wrong past the decode (memory, ...) fails this line alone.
    try {
      output(Wire::failure(id, std::current_exception()));
    } catch (...) {
    }
    return std::nullopt;
  }
}

std::optional<Request> Service::admitLine(std::string_view line, const Output& output, std::string& id) {
  HelperFailure refusal("", "");  // every refusal sets it
  std::optional<Request> request = Request::tryDecode(line, backend_->schema(), id, refusal);
  if (!request) {
    output(Wire::failure(id, refusal));
    return std::nullopt;
  }
  id = request->id;
  if (active_.contains(request->id) || active_.size() >= kMaxActive) {
    output(Wire::failure(request->id,
                         HelperFailure("busy", "The Mac helper is already handling this request.")));
    return std::nullopt;
  }
  active_.insert(request->id);
  return request;
}

Awaitable<void> Service::run(Request request, Output output) {
  // What the request's events need, in one block that outlives the request for any late emit.
  // Events emitted after the final line would break the answer order; they are dropped.
  struct Events {
    Output output;
    std::string id;
    bool finished = false;
  };
  auto events = std::make_shared<Events>(Events{output, std::move(request.id)});
  const std::string& id = events->id;
  bool& finished = events->finished;
  Emit emit = [events](Json event) {
    if (!events->finished) events->output(eventLine(events->id, std::move(event)));
  };

  std::exception_ptr error;
  Json result;
  try {
    result = co_await backend_->run(request.call, std::move(emit));
  } catch (...) {
    error = std::current_exception();
  }
  finished = true;
  if (!error) {
    output(resultLine(id, std::move(result)));
    active_.erase(id);
  } else {
    active_.erase(id);
    output(Wire::failure(id, error));
  }
}

void Service::inputClosed() {
  backend_->inputClosed();
}

}  // namespace vantle
