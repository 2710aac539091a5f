// Request throughput and latency of vantle-mac-helper for a cheap request (an unknown op, answered
// "bad_input" after the full decode), beside a bare read-parse-write loop with the same JSON
// library, measured in the same run. Usage: bench_requests [helper path] [requests per run] [rounds]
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
#include <iostream>
#include <nlohmann/json.hpp>

#include "bare_child.h"
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

using bench::Child;
using bench::bareLoop;
using bench::finish;
using bench::spawn;

std::string request(int i) {
  return R"({"id":"r)" + std::to_string(i) +
         R"(","op":"bench.unknown","args":{"query":"x","limit":5}})"
         "\n";
}

// Reads until `lines` line feeds have arrived.
void readLines(int fd, long lines) {
  char buffer[65536];
  while (lines > 0) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) std::exit(3);
    lines -= std::count(buffer, buffer + n, '\n');
  }
}

struct Figures {
  double perSecond, p50us, p99us;
};

// Throughput: `count` requests written by one thread while this one reads the answers.
double throughput(const Child& c, int count) {
  const auto start = Clock::now();
  std::thread writer([&] {
    std::string batch;
    for (int i = 0; i < count; ++i) {
      batch += request(i);
      if (batch.size() > 32768 || i + 1 == count) {
        if (write(c.in, batch.data(), batch.size()) < 0) std::exit(4);
        batch.clear();
      }
    }
  });
  readLines(c.out, count);
  writer.join();
  return count / std::chrono::duration<double>(Clock::now() - start).count();
}

// Latency with `window` requests in flight, as an app that sends each request as it arises: a
// request is written alone as soon as fewer than `window` wait, and its latency runs from its
// write to the arrival of the answer that carries its id.
std::pair<double, double> latency(const Child& c, int count, int window) {
  std::vector<Clock::time_point> sent(static_cast<std::size_t>(count));
  std::vector<double> rounds;
  rounds.reserve(sent.size());
  std::string pending;
  char buffer[65536];
  int written = 0, answered = 0;
  while (answered < count) {
    while (written < count && written - answered < window) {
      const std::string line = request(written);
      sent[static_cast<std::size_t>(written)] = Clock::now();
      if (write(c.in, line.data(), line.size()) < 0) std::exit(4);
      ++written;
    }
    const ssize_t n = read(c.out, buffer, sizeof buffer);
    if (n <= 0) std::exit(3);
    const auto now = Clock::now();
    pending.append(buffer, static_cast<std::size_t>(n));
    std::size_t start = 0, end;
    while ((end = pending.find('\n', start)) != std::string::npos) {
      const std::size_t id = pending.find("\"id\":\"r", start);
      if (id == std::string::npos || id > end) std::exit(5);
      const long index = std::strtol(pending.c_str() + id + 7, nullptr, 10);
      rounds.push_back(
          std::chrono::duration<double, std::micro>(now - sent[static_cast<std::size_t>(index)]).count());
      ++answered;
      start = end + 1;
    }
    pending.erase(0, start);
  }
  std::sort(rounds.begin(), rounds.end());
  return {rounds[rounds.size() / 2], rounds[rounds.size() * 99 / 100]};
}

Figures measure(const Child& c, int count, int window) {
  const double perSecond = throughput(c, count);
  const auto [p50, p99] = latency(c, count, window);
  return {perSecond, p50, p99};
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--bare") == 0) return bareLoop();
  signal(SIGPIPE, SIG_IGN);
  std::string self = argv[0];
  std::string helper = argc > 1 ? argv[1] : self.substr(0, self.rfind('/') + 1) + "vantle-mac-helper";
  const int count = argc > 2 ? std::atoi(argv[2]) : 20000;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 11;
  constexpr int kWindow = 128;

  // Both run for the whole benchmark; rounds alternate which goes first, and each figure is the
  // median of the per-round ratios helper / bare.
  Child bare = spawn({self, "--bare"});
  Child served = spawn({helper});
  measure(bare, count / 4, kWindow);  // warm-up
  measure(served, count / 4, kWindow);
  std::vector<Figures> bareRuns, servedRuns;
  std::vector<double> tpRatio, p50Ratio, p99Ratio;
  for (int round = 0; round < rounds; ++round) {
    Figures b, h;
    if (round % 2 == 0) {
      b = measure(bare, count, kWindow);
      h = measure(served, count, kWindow);
    } else {
      h = measure(served, count, kWindow);
      b = measure(bare, count, kWindow);
    }
    bareRuns.push_back(b);
    servedRuns.push_back(h);
    tpRatio.push_back(h.perSecond / b.perSecond);
    p50Ratio.push_back(h.p50us / b.p50us);
    p99Ratio.push_back(h.p99us / b.p99us);
  }
  finish(bare);
  finish(served);

  const auto column = [](const std::vector<Figures>& runs, double Figures::*field) {
    std::vector<double> values;
    for (const auto& f : runs) values.push_back(f.*field);
    return median(values);
  };
  double load[3] = {};
  getloadavg(load, 3);
  std::printf(
      "requests: %d cheap requests (unknown op) per run, %d in flight for latency, %d interleaved rounds, "
      "load %.1f on %u cores\n",
      count, kWindow, rounds, load[0], std::thread::hardware_concurrency());
  std::printf("%-22s %12s %10s %10s\n", "", "req/s", "p50 us", "p99 us");
  for (const auto& [name, runs] :
       {std::pair{"bare parse-write loop", &bareRuns}, {"vantle-mac-helper", &servedRuns}}) {
    std::printf("%-22s %12.0f %10.1f %10.1f\n", name, column(*runs, &Figures::perSecond),
                column(*runs, &Figures::p50us), column(*runs, &Figures::p99us));
  }
  std::printf("helper / bare: throughput x%.2f (target >= x0.7), p50 x%.2f, p99 x%.2f (target <= x1.5)\n",
              median(tpRatio), median(p50Ratio), median(p99Ratio));
  return 0;
}
