#include "core/request_front_end.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "core/wire.h"

namespace vantle {
namespace {

void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      pollfd out{fd, POLLOUT, 0};
      poll(&out, 1, -1);
    } else {
      return;  // the app closed its end (EPIPE) or the descriptor failed: the line is lost
    }
  }
}

}  // namespace

void writeOutputLine(int fd, const Json& line) {
  std::string bytes;
  try {
    bytes = Wire::encode(line);
  } catch (...) {
    if (!line.contains("ok")) return;  // an event: only this event is lost
    const auto id = line.find("id");
    try {
      bytes = Wire::encode(
          Wire::failure(id->is_string() ? id->get<std::string>() : std::string(), std::current_exception()));
    } catch (...) {
      return;
    }
  }
  writeAll(fd, bytes);
}

Requests::Requests(asio::io_context& context, std::unique_ptr<OperationBackend> backend, int outputFd)
    : context_(context), service_(std::move(backend)), outputFd_(outputFd) {}

void Requests::receive(std::string line, std::function<void()> finished) {
  const std::uint64_t key = nextKey_++;
  auto& signal = *tasks_.emplace(key, std::make_unique<asio::cancellation_signal>()).first->second;
  const int fd = outputFd_;
  asio::co_spawn(context_,
                 service_.receive(std::move(line), [fd](const Json& out) { writeOutputLine(fd, out); }),
                 asio::bind_cancellation_slot(
                     signal.slot(), [this, key, finished = std::move(finished)](std::exception_ptr) {
                       // The signal is still bound to the finishing operation: drop it once that returns.
                       asio::post(context_, [this, key] { tasks_.erase(key); });
                       finished();
                     }));
}

void Requests::stop() {
  for (auto& [key, signal] : tasks_) signal->emit(asio::cancellation_type::terminal);
}

}  // namespace vantle
