// Start-up of vantle-mac-helper, from the fork to its first answer, beside a bare read-parse-write
// loop with the same JSON library started the same way (this program re-executed with --bare);
// both get the same request and their answers must be equal. Rounds alternate which starts first
// and the figure is the median of the per-round ratios helper / bare. Then the helper's idle
// resident memory (VmRSS once the first answer is out) and its threads, beside their goals.
// Usage: bench_startup [helper path] [rounds]
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <nlohmann/json.hpp>

#include "bare_child.h"
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kRequest = R"({"id":"r0","op":"bench.unknown","args":{"query":"x","limit":5}})"
                                 "\n";

using bench::Child;
using bench::bareLoop;
using bench::finish;
using bench::spawn;

// The first line the child writes, waiting at most 10 s.
std::string firstLine(int fd) {
  std::string line;
  char buffer[4096];
  while (line.find('\n') == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10'000) != 1) std::exit(3);
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) std::exit(3);
    line.append(buffer, static_cast<std::size_t>(n));
  }
  return line.substr(0, line.find('\n'));
}

struct Start {
  double ms;
  nlohmann::json answer;
};

// Starts the program, sends the request at once and times the arrival of the answer. The child
// is left running (for the memory figures); the caller finishes it.
Start startAndAnswer(const std::vector<std::string>& argv, Child& child) {
  const auto started = Clock::now();
  child = spawn(argv);
  if (write(child.in, kRequest, std::strlen(kRequest)) < 0) std::exit(4);
  const std::string line = firstLine(child.out);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
  return {ms, nlohmann::json::parse(line, nullptr, false)};
}

// A field of /proc/<pid>/status, in its unit ("VmRSS" in KiB, "Threads").
long statusField(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, field.size() + 1, field + ":") == 0) return std::atol(line.c_str() + field.size() + 1);
  }
  return -1;
}

// The names of the process's threads.
std::string threadNames(pid_t pid) {
  std::string names;
  const std::string folder = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(folder.c_str());
  if (!dir) return names;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream comm(folder + "/" + entry->d_name + "/comm");
    std::string name;
    std::getline(comm, name);
    names += (names.empty() ? "" : ", ") + name;
  }
  closedir(dir);
  return names;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--bare") == 0) return bareLoop();
  signal(SIGPIPE, SIG_IGN);
  const std::string self = argv[0];
  const std::string helper = argc > 1 ? argv[1] : self.substr(0, self.rfind('/') + 1) + "vantle-mac-helper";
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 41;

  std::vector<double> bareMs, helperMs, ratios, rssKib, threads;
  std::string names;
  for (int round = 0; round < rounds; ++round) {
    Child bare, served;
    Start b, h;
    if (round % 2 == 0) {
      b = startAndAnswer({self, "--bare"}, bare);
      h = startAndAnswer({helper}, served);
    } else {
      h = startAndAnswer({helper}, served);
      b = startAndAnswer({self, "--bare"}, bare);
    }
    if (h.answer != b.answer) {
      std::fprintf(stderr, "answers differ: helper %s, bare %s\n", h.answer.dump().c_str(), b.answer.dump().c_str());
      return 1;
    }
    rssKib.push_back(static_cast<double>(statusField(served.pid, "VmRSS")));
    threads.push_back(static_cast<double>(statusField(served.pid, "Threads")));
    if (round + 1 == rounds) names = threadNames(served.pid);
    finish(bare);
    finish(served);
    if (round == 0) continue;  // warm-up: the first start reads the files from disk
    bareMs.push_back(b.ms);
    helperMs.push_back(h.ms);
    ratios.push_back(h.ms / b.ms);
  }

  double load[3] = {};
  getloadavg(load, 3);
  std::printf("start-up: fork to first answer, %d interleaved rounds after one warm-up, load %.1f on %u cores\n",
              rounds - 1, load[0], std::thread::hardware_concurrency());
  std::printf("%-24s %8s\n", "", "p50 ms");
  std::printf("%-24s %8.2f\n", "bare parse-write loop", median(bareMs));
  std::printf("%-24s %8.2f\n", "vantle-mac-helper", median(helperMs));
  std::printf("helper / bare: median of paired ratios x%.2f (goal <= x1.5)\n", median(ratios));
  std::printf("idle helper: resident %.1f MiB (goal <= 5 MiB), %.0f threads (goal: threads started on first use)\n",
              median(rssKib) / 1024, median(threads));
  std::printf("idle helper's threads: %s\n", names.c_str());
  return 0;
}
