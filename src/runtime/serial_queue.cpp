#include "runtime/serial_queue.h"

#include <pthread.h>

#include <thread>

#include <asio/post.hpp>

namespace vantle::runtime {

std::shared_ptr<SerialQueue> SerialQueue::make(const std::string& label) {
  std::shared_ptr<SerialQueue> queue(new SerialQueue());
  // The thread keeps the queue alive until its io_context runs out of work.
  std::thread thread([queue, name = label.substr(label.size() > 15 ? label.size() - 15 : 0)] {
    pthread_setname_np(pthread_self(), name.c_str());
    queue->context_.run();
  });
  thread.detach();
  return queue;
}

void SerialQueue::release() {
  asio::post(context_, [this] { work_.reset(); });
}

}  // namespace vantle::runtime
