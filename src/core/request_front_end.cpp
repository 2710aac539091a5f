#include "core/request_front_end.h"

#include "core/wire.h"

namespace vantle {

std::string encodeOutputLine(const Json& line) {
  try {
    return Wire::encode(line);
  } catch (...) {
    if (!line.contains("ok")) return {};  // an event: only this event is lost
    const auto id = line.find("id");
    try {
      return Wire::encode(
          Wire::failure(id->is_string() ? id->get<std::string>() : std::string(), std::current_exception()));
    } catch (...) {
      return {};
    }
  }
}

Requests::Requests(asio::io_context& context, std::unique_ptr<OperationBackend> backend, int outputFd)
    : context_(context), service_(std::move(backend)), output_(context, outputFd) {}

void Requests::receive(std::string line, std::function<void()> finished) {
  const Output output = [this](const Json& out) { output_.push(encodeOutputLine(out)); };
  std::optional<Request> request = service_.admit(line, output);
  line = std::string();  // decoded: the raw line is not kept while the op runs
  if (!request) {
    // Refused at once: its one line is queued, and no task was needed to answer it.
    output_.afterWritten(std::move(finished));
    return;
  }
  const std::uint64_t key = nextKey_++;
  std::unique_ptr<asio::cancellation_signal> spare;
  if (spareSignals_.empty()) {
    spare = std::make_unique<asio::cancellation_signal>();
  } else {
    spare = std::move(spareSignals_.back());
    spareSignals_.pop_back();
  }
  auto& signal = *tasks_.emplace(key, std::move(spare)).first->second;
  asio::co_spawn(context_, service_.run(std::move(*request), output),
                 asio::bind_cancellation_slot(
                     signal.slot(), [this, key, finished = std::move(finished)](std::exception_ptr) {
                       // The signal is still bound to the finishing operation:
                       // drop it once that returns.
                       asio::post(context_, [this, key] { retire(key); });
                       output_.afterWritten(finished);
                     }));
}

// A finished task's signal is kept for a later task (at most as many as may run at once).
void Requests::retire(std::uint64_t key) {
  auto found = tasks_.find(key);
  if (found == tasks_.end()) return;
  if (spareSignals_.size() < Service::kMaxActive) spareSignals_.push_back(std::move(found->second));
  tasks_.erase(found);
}

void Requests::stop() {
  for (auto& [key, signal] : tasks_) signal->emit(asio::cancellation_type::terminal);
}

}  // namespace vantle
