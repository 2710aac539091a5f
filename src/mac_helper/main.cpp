// vantle-mac-helper: serves the assistant app's JSON request lines on standard input and output.
#include <signal.h>
#include <unistd.h>

#include <asio/executor_work_guard.hpp>
#include <asio/signal_set.hpp>
#include <chrono>
#include <future>
#include <memory>
#include <string_view>
#include <thread>

#include "core/input_reader.h"
#include "core/login_start.h"
#include "core/request_front_end.h"
#include "core/schema.h"
#include "mac_helper/argument_stages.h"
#include "mac_helper/native_backend.h"
#include "platform/desktop.h"
#include "platform/simulated_code.h"
#include "runtime/main_loop.h"

namespace {

using namespace vantle;

// Hands the reader's lines and end of input to the main thread.
class MainThreadSink : public InputSink {
 public:
  MainThreadSink(asio::io_context& context, Requests& requests) : context_(context), requests_(requests) {}

  void deliver(std::vector<std::string> lines, std::function<void()> finished) override {
    asio::post(context_, [this, lines = std::move(lines), finished = std::move(finished)]() mutable {
      for (auto& line : lines) requests_.receive(std::move(line), finished);
    });
  }

  void inputEnded() override {
    std::promise<void> done;
    asio::post(context_, [this, &done] {
      requests_.service().inputClosed();
      done.set_value();
    });
    done.get_future().wait();
  }

  // Exit from the main thread, between two output writes.
  void allFinished() override {
    asio::post(context_, [] { _exit(0); });
  }

  void drainTimedOut() override { kill(getpid(), SIGTERM); }

 private:
  asio::io_context& context_;
  Requests& requests_;
};

// SIGTERM: the end-of-input step, every request cancelled, exit 0.25 s later.
void handleTermination(asio::io_context& context, Requests& requests) {
  requests.service().inputClosed();
  requests.stop();
  auto timer = std::make_shared<asio::steady_timer>(context, std::chrono::milliseconds(250));
  timer->async_wait([timer](const std::error_code&) { _exit(0); });
}

}  // namespace

int main(int argc, char** argv) {
  // The one desktop every service of this process works on, handed to each through its seam.
  platform::Desktop& desktop = platform::Desktop::shared();
  platform::useSimulatedCodeIdentities(desktop);
  if (argc > 1 && argv[1] == LoginStart::argument) runLoginStart(desktop);
  signal(SIGPIPE, SIG_IGN);
  RequestSchema::setStages(helperArgumentStages());
  auto& context = runtime::mainContext();
  asio::signal_set termination(context, SIGTERM);

  Requests requests(context,
                    std::make_unique<NativeBackend>(NativeServices::live(desktop), context.get_executor()));
  termination.async_wait([&](const std::error_code& error, int) {
    if (!error) handleTermination(context, requests);
  });

  MainThreadSink sink(context, requests);
  std::thread([&sink] {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    readInput(STDIN_FILENO, sink);
  }).detach();

  auto work = asio::make_work_guard(context);
  context.run();
  return 0;
}
