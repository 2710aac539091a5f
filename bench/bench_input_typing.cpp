// The measuring side of bench_input_typing.py, in C++ so that the client's own delays stay out
// of the figures.
//
//   bench_input_typing              runs bench_input_typing.py with the programs built beside it.
//   bench_input_typing drive ROUNDS CHARACTERS FOLDER COMMAND...
//     Starts COMMAND (the helper, on a desktop with one display and Accessibility granted) and,
//     ROUNDS times, types CHARACTERS characters with "input.run" while sending "input.idle" every
//     10 ms, then sends the same requests for as long with no run. After the runs it posts
//     CHARACTERS pairs of keyboard events itself, in several rounds (the two events of one typed
//     character: build, set the text, post), on a watched simulated desktop in FOLDER. Prints {"times": [run
//     seconds], "pairs": [seconds per pair], "during": [latencies], "baseline": [latencies]}, latencies in
//     seconds of the requests sent while a run was typing (or in the window without one), however late they
//     were answered.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop.h"
#include "platform/input_events.h"
#include "run_script.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

constexpr int kPairRounds = 9;

// Posts `count` pairs of keyboard events on `desktop`; returns the seconds per pair.
double pairRound(vantle::platform::Desktop& desktop, long count) {
  const auto source = vantle::platform::createEventSource(desktop);
  const std::u16string letter(1, u'a');
  const auto start = Clock::now();
  for (long i = 0; i < count; ++i) {
    for (bool down : {true, false}) {
      auto event = vantle::platform::createKeyboardEvent(desktop, source, 0, down);
      if (!event) std::exit(6);
      event->text = letter;
      vantle::platform::postEvent(desktop, *event);
    }
  }
  return seconds(Clock::now() - start) / static_cast<double>(count);
}

// The helper as a child with pipes on its standard input and output.
class Child {
 public:
  explicit Child(char** argv) {
    int toChild[2], fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) std::exit(2);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(toChild[0], 0);
      dup2(fromChild[1], 1);
      execvp(argv[0], argv);
      _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    in_ = toChild[1];
    out_ = fromChild[0];
  }
  ~Child() {
    close(in_);
    int status = 0;
    waitpid(pid_, &status, 0);
    close(out_);
  }

  void send(const std::string& id, const std::string& op, const nlohmann::json& args) {
    std::string line = nlohmann::json{{"id", id}, {"op", op}, {"args", args}}.dump() + "\n";
    std::lock_guard lock(writing_);
    if (write(in_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) std::exit(4);
  }

  // The next answer line, parsed.
  nlohmann::json read() {
    for (;;) {
      if (auto end = buffer_.find('\n'); end != std::string::npos) {
        auto line = nlohmann::json::parse(buffer_.substr(0, end));
        buffer_.erase(0, end + 1);
        return line;
      }
      char chunk[65536];
      ssize_t n = ::read(out_, chunk, sizeof chunk);
      if (n <= 0) std::exit(3);
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  std::mutex writing_;
  std::string buffer_;
};

// The pause after the last action of a run: requests sent in it meet no typing.
constexpr auto kActionPause = std::chrono::milliseconds(20);

// Sends "input.idle" every 10 ms while a window lasts, the first after a random part of 10 ms so
// that the requests meet every point of a run; reads every answer. The window ends when the run
// answers (with `typing`) or after `length`. Returns the window's time; adds the latencies of
// the requests sent while the run typed (before its closing pause), or within the window.
double window(Child& child, const std::string* typing, double length, std::vector<double>& latencies) {
  static int next = 0;
  static std::mt19937 random(std::random_device{}());
  const auto phase = std::chrono::microseconds(std::uniform_int_distribution<int>(0, 9999)(random));
  std::mutex mutex;
  std::map<std::string, Clock::time_point> sent;
  std::atomic<bool> over = false;
  const auto start = Clock::now();
  if (typing)
    child.send("type", "input.run", {{"display", 0}, {"actions", {{{"type", "type"}, {"text", *typing}}}}});
  std::thread writer([&] {
    std::this_thread::sleep_for(phase);
    while (!over && (typing || seconds(Clock::now() - start) < length)) {
      std::string id = "i" + std::to_string(++next);
      {
        std::lock_guard lock(mutex);
        sent[id] = Clock::now();
      }
      child.send(id, "input.idle", nlohmann::json::object());
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    over = true;
    child.send("end", "input.idle", nlohmann::json::object());
  });
  Clock::time_point finished = Clock::time_point::max();
  std::map<std::string, Clock::time_point> answered;
  for (;;) {
    auto line = child.read();
    const auto now = Clock::now();
    const std::string id = line.value("id", "");
    if (id == "end") break;
    if (id == "type") {
      if (line.value("ok", false) != true) std::exit(5);
      finished = now;
      over = true;
    }
    answered[id] = now;
  }
  writer.join();
  const auto cutoff = typing ? finished - kActionPause : Clock::now();
  if (!typing) finished = cutoff;
  for (const auto& [id, at] : answered) {
    if (id == "type" || sent.at(id) >= cutoff) continue;
    latencies.push_back(seconds(at - sent.at(id)));
  }
  return seconds(finished - start);
}

int drive(int rounds, int characters, const char* folder, char** command) {
  signal(SIGPIPE, SIG_IGN);
  vantle::platform::Desktop desktop(folder);
  // Watched, as the helper's desktop is (its front-app history subscribes), so that a wake of the
  // watcher per posted event would show in the floor too.
  const auto watching = desktop.subscribe([](const auto&, const auto&) {});
  Child child(command);
  child.send("warm", "input.idle", nlohmann::json::object());
  child.read();
  std::string text;
  for (int i = 0; i < characters; ++i) text += static_cast<char>('a' + i % 26);
  nlohmann::json out{{"times", nlohmann::json::array()}, {"pairs", nlohmann::json::array()}};
  std::vector<double> during, baseline;
  for (int round = 0; round < rounds; ++round) {
    // Windows without a run alternate with the runs, so both see the same machine.
    double took = window(child, &text, 0, during);
    out["times"].push_back(took);
    window(child, nullptr, took, baseline);
  }
  // The floor after the runs: a round posted just before a run slowed that run several times
  // over (the file system still writing the round's log out).
  for (int round = 0; round < kPairRounds; ++round) out["pairs"].push_back(pairRound(desktop, characters));
  out["during"] = during;
  out["baseline"] = baseline;
  std::printf("%s\n", out.dump().c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 5 && std::strcmp(argv[1], "drive") == 0)
    return drive(std::atoi(argv[2]), std::atoi(argv[3]), argv[4], argv + 5);
  if (argc == 1) return runBenchScript(__FILE__, "bench_input_typing.py");
  std::fprintf(stderr, "usage: bench_input_typing drive ROUNDS CHARACTERS FOLDER COMMAND...\n");
  return 2;
}
