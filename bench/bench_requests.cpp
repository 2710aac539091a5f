// Request throughput and latency of vantle-mac-helper for a cheap request (an unknown op, answered
// "bad_input" after the full decode), beside a bare read-parse-write loop with the same JSON
// library, measured in the same run. Usage: bench_requests [helper path] [requests]
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using Clock = std::chrono::steady_clock;

// The baseline: read lines, parse, build an answer, serialise with sorted keys, write.
int bareLoop() {
  std::string buffer;
  char chunk[8192];
  for (;;) {
    ssize_t n = read(0, chunk, sizeof chunk);
    if (n <= 0) return 0;
    buffer.append(chunk, static_cast<std::size_t>(n));
    std::size_t start = 0, end;
    while ((end = buffer.find('\n', start)) != std::string::npos) {
      auto request = nlohmann::json::parse(buffer.begin() + start, buffer.begin() + end, nullptr, false);
      nlohmann::json answer = {{"id", request.is_object() ? request.value("id", "") : ""},
                               {"ok", false},
                               {"error", {{"code", "bad_input"}, {"message", "The Mac helper request is invalid."}}}};
      std::string out = answer.dump() + "\n";
      if (write(1, out.data(), out.size()) < 0) return 1;
      start = end + 1;
    }
    buffer.erase(0, start);
  }
}

struct Child {
  pid_t pid = -1;
  int in = -1, out = -1;
};

Child spawn(const std::vector<std::string>& argv) {
  int toChild[2], fromChild[2];
  if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) std::exit(2);
  Child c;
  c.pid = fork();
  if (c.pid == 0) {
    dup2(toChild[0], 0);
    dup2(fromChild[1], 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(toChild[0]);
  close(fromChild[1]);
  c.in = toChild[1];
  c.out = fromChild[0];
  return c;
}

void finish(Child& c) {
  close(c.in);
  int status = 0;
  waitpid(c.pid, &status, 0);
  close(c.out);
}

std::string request(int i) {
  return R"({"id":"r)" + std::to_string(i) + R"(","op":"bench.unknown","args":{"query":"x","limit":5}})" "\n";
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

Figures measure(const std::vector<std::string>& argv, int count) {
  // Throughput: requests written by one thread while this one reads the answers.
  Child c = spawn(argv);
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
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  writer.join();

  // Latency: one request at a time.
  std::vector<double> rounds;
  for (int i = 0; i < std::min(count, 5000); ++i) {
    const std::string line = request(i);
    const auto t = Clock::now();
    if (write(c.in, line.data(), line.size()) < 0) std::exit(4);
    readLines(c.out, 1);
    rounds.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t).count());
  }
  finish(c);
  std::sort(rounds.begin(), rounds.end());
  return {count / seconds, rounds[rounds.size() / 2], rounds[rounds.size() * 99 / 100]};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--bare") == 0) return bareLoop();
  signal(SIGPIPE, SIG_IGN);
  std::string self = argv[0];
  std::string helper = argc > 1 ? argv[1] : self.substr(0, self.rfind('/') + 1) + "vantle-mac-helper";
  const int count = argc > 2 ? std::atoi(argv[2]) : 200000;

  const Figures bare = measure({self, "--bare"}, count);
  const Figures served = measure({helper}, count);
  std::printf("requests: %d cheap requests (unknown op)\n", count);
  std::printf("%-22s %12s %10s %10s\n", "", "req/s", "p50 us", "p99 us");
  std::printf("%-22s %12.0f %10.1f %10.1f\n", "bare parse-write loop", bare.perSecond, bare.p50us, bare.p99us);
  std::printf("%-22s %12.0f %10.1f %10.1f\n", "vantle-mac-helper", served.perSecond, served.p50us, served.p99us);
  std::printf("throughput ratio (helper / bare): %.2f\n", served.perSecond / bare.perSecond);
  std::printf("p50 latency ratio (helper / bare): %.2f\n", served.p50us / bare.p50us);
  return 0;
}
