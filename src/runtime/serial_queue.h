// A serial queue: one dedicated thread running its own io_context. Handlers run one at a time in
// the order they were posted; a handler may block (a code-signing check, a full socket) without
// holding up the main thread or any other queue.
#pragma once

#include <memory>
#include <string>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

namespace vantle::runtime {

class SerialQueue {
 public:
  // Starts the queue's thread, named after `label` (cut to the kernel's 15 characters).
  static std::shared_ptr<SerialQueue> make(const std::string& label);

  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  // For timers, descriptors and posts that run on this queue. Safe for concurrent use.
  asio::io_context::executor_type executor() { return context_.get_executor(); }

  // Lets the thread end once every queued handler and pending wait has finished; the queue
  // keeps running what is already queued. Safe for concurrent use; later calls do nothing.
  void release();

 private:
  SerialQueue() = default;

  asio::io_context context_{1};
  asio::executor_work_guard<asio::io_context::executor_type> work_{context_.get_executor()};
};

}  // namespace vantle::runtime
