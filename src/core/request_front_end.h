// The request front end: serves each input line as a main-thread task and writes its output.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/output_queue.h"
#include "core/request_service.h"
#include "runtime/asio.h"

namespace vantle {

// The bytes of one output map as one line. An event that cannot be encoded gives nothing; a final
// line that cannot be encoded is answered as a "helper_failed" failure of the same request, so
// no request is left without an answer.
std::string encodeOutputLine(const Json& line);

class Requests {
 public:
  Requests(asio::io_context& context, std::unique_ptr<OperationBackend> backend, int outputFd = 1);

  // Starts serving one line on the main thread; `finished` runs once, on the main thread, after
  // the line's final output line was written (see OutputQueue::afterWritten). Main thread only.
  void receive(std::string line, std::function<void()> finished);

  // Cancels every running request task (terminal cancellation). Main thread only.
  void stop();

  Service& service() { return service_; }
  OutputQueue& output() { return output_; }

 private:
  void retire(std::uint64_t key);
  asio::io_context& context_;
  Service service_;
  OutputQueue output_;
  std::uint64_t nextKey_ = 0;
  std::map<std::uint64_t, std::unique_ptr<asio::cancellation_signal>> tasks_;
  std::vector<std::unique_ptr<asio::cancellation_signal>> spareSignals_;  // kept for the next tasks
};

}  // namespace vantle
