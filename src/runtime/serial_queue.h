// A serial queue: one dedicated thread running its own io_context, started when the queue's
// executor is first asked for, so a queue that is never used costs no thread. Handlers run one at a time in
// the order they were posted; a handler may block (a code-signing check, a full socket) without
// holding up the main thread or any other queue.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

namespace vantle::runtime {

class SerialQueue : public std::enable_shared_from_this<SerialQueue> {
 public:
  // A queue whose thread will be named after `label` (cut to the kernel's 15 characters).
  static std::shared_ptr<SerialQueue> make(const std::string& label);

  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  // For timers, descriptors and posts that run on this queue; starts the thread on the first
  // call. Throws std::system_error when the system refuses the thread: the caller fails the work
  // it meant to post, and a later call tries to start it again. Safe for concurrent use.
  asio::io_context::executor_type executor();

  // Whether the thread has been started.
  bool started() const;

  // Lets the thread end once every queued handler and pending wait has finished; the queue
  // keeps running what is already queued. Safe for concurrent use; later calls do nothing.
  void release();

 private:
  explicit SerialQueue(std::string name) : name_(std::move(name)) {}
  void start();

  const std::string name_;
  mutable std::mutex mutex_;
  bool started_ = false;   // under mutex_
  bool released_ = false;  // under mutex_
  asio::io_context context_{1};
  asio::executor_work_guard<asio::io_context::executor_type> work_{context_.get_executor()};
};

}  // namespace vantle::runtime
