// vantle-mac-helper: serves the assistant app's JSON request lines on standard input and output.
#include <signal.h>
#include <unistd.h>

#include <asio/executor_work_guard.hpp>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "base/thread_start.h"
#include "core/input_reader.h"
#include "core/login_start.h"
#include "core/loop_input.h"
#include "core/request_front_end.h"
#include "mac_helper/native_backend.h"
#include "platform/cpu_share.h"
#include "platform/desktop.h"
#include "platform/free_memory.h"
#include "platform/simulated_code.h"
#include "runtime/main_loop.h"

namespace {

using namespace vantle;

// Exits with status 0 after the lines queued so far are written, giving an app that does not read
// a short while. Main thread only: the drain runs inside this handler, so no flush still waiting
// in the loop's queue can be overtaken by the exit.
[[noreturn]] void exitAfterOutput(Requests& requests) {
  requests.output().drainForExit(std::chrono::milliseconds(50));
  _exit(0);
}

// Serves the input's lines and its end, on the main thread.
class ServingSink : public InputSink {
 public:
  explicit ServingSink(Requests& requests) : requests_(requests) {}

  void deliver(std::vector<std::string> lines, std::function<void()> finished) override {
    for (auto& line : lines) requests_.receive(std::move(line), finished);
  }
  void inputEnded() override { requests_.service().inputClosed(); }
  // Exit after writing what the output queue holds.
  void allFinished() override { exitAfterOutput(requests_); }
  void drainTimedOut() override { kill(getpid(), SIGTERM); }

 private:
  Requests& requests_;
};

// Hands the calls of a reader on a thread of its own to the main thread.
class MainThreadSink : public InputSink {
 public:
  MainThreadSink(asio::io_context& context, InputSink& served) : context_(context), served_(served) {}

  void deliver(std::vector<std::string> lines, std::function<void()> finished) override {
    asio::post(context_, [this, lines = std::move(lines), finished = std::move(finished)]() mutable {
      served_.deliver(std::move(lines), std::move(finished));
    });
  }

  void inputEnded() override {
    std::promise<void> done;
    asio::post(context_, [this, &done] {
      served_.inputEnded();
      done.set_value();
    });
    done.get_future().wait();
  }

  void allFinished() override {
    asio::post(context_, [this] { served_.allFinished(); });
  }

  void drainTimedOut() override { served_.drainTimedOut(); }

 private:
  asio::io_context& context_;
  InputSink& served_;
};

sigset_t terminationSignal() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  return set;
}

// SIGTERM: the end-of-input step and every request cancelled on the main thread, and exit 0
// 0.25 s later, from the main thread once it has written the lines it holds. The exit is timed on
// this thread of its own, and it exits itself when the main thread has not done so 0.1 s later
// (a main thread held up by an app that does not read its output).
void awaitTermination(asio::io_context& context, Requests& requests) {
  const sigset_t set = terminationSignal();
  int signal = 0;
  while (sigwait(&set, &signal) != 0) {
  }
  asio::post(context, [&requests] {
    requests.service().inputClosed();
    requests.stop();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  asio::post(context, [&requests] { exitAfterOutput(requests); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  requests.output().restoreMode();
  _exit(0);
}

// Starts one of the threads the helper needs to serve at all, before it reads a request. When the
// system refuses it, start-up ends with a message and status 1, before any request is taken.
template <class F>
void startServingThread(const char* what, F&& body) {
  try {
    startThread(std::forward<F>(body)).detach();
  } catch (const std::system_error& refused) {
    std::fprintf(stderr, "vantle-mac-helper: could not start its %s thread (%s)\n", what, refused.what());
    _exit(1);
  }
}

// SIGTERM stays pending from the program's first own instruction (before any library's or static
// initializer runs) until its own thread takes it, so one that arrives during start-up still ends
// the helper with status 0. Every thread inherits the mask.
void holdTermination(int, char**, char**) {
  const sigset_t termination = terminationSignal();
  pthread_sigmask(SIG_BLOCK, &termination, nullptr);
}
[[gnu::section(".preinit_array"), gnu::used]] void (*const earliest)(int, char**, char**) = &holdTermination;

}  // namespace

int main(int argc, char** argv) {
  const bool serving = !(argc > 1 && argv[1] == LoginStart::argument);
  if (!serving) {
    const sigset_t termination = terminationSignal();
    pthread_sigmask(SIG_UNBLOCK, &termination, nullptr);  // the start-at-login mode keeps the default
  }
  platform::mergeFreedBlocksAtOnce();
  // The one desktop every service of this process works on, handed to each through its seam.
  platform::Desktop& desktop = platform::Desktop::shared();
  platform::useSimulatedCodeIdentities(desktop);
  if (!serving) runLoginStart(desktop);
  signal(SIGPIPE, SIG_IGN);
  auto& context = runtime::mainContext();

  Requests requests(context,
                    std::make_unique<NativeBackend>(HelperServices::live(desktop), context.get_executor()));
  startServingThread("termination", [&context, &requests] { awaitTermination(context, requests); });

  // Standard input is read on the main thread when the loop can watch it (a pipe or a socket),
  // so a line reaches its request without a hand-over between threads; any other input is read
  // by a thread of its own. Both live for the process.
  ServingSink served(requests);
  MainThreadSink handedOver(context, served);
  std::optional<LoopInput> loopInput;
  if (LoopInput::canWatch(STDIN_FILENO)) {
    loopInput.emplace(context, STDIN_FILENO, served);
    loopInput->start();
  } else {
    startServingThread("input", [&handedOver] {
      sigset_t all;
      sigfillset(&all);
      pthread_sigmask(SIG_BLOCK, &all, nullptr);
      readInput(STDIN_FILENO, handedOver);
    });
  }

  auto work = asio::make_work_guard(context);
  // The look for more work only pays when what answers can run on another CPU meanwhile.
  const auto lookFor = std::chrono::microseconds(platform::usableCpus() > 1 ? 20 : 0);
  runtime::runMainLoop(context, lookFor);
  return 0;
}
