// What the request and start-up benchmarks share: the bare read-parse-write loop they set beside
// the helper, and a child process with pipes on its standard input and output.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace bench {

// The baseline: read lines, parse, build the helper's answer to an unknown op, serialise, write.
inline int bareLoop() {
  std::string buffer;
  char chunk[8192];
  for (;;) {
    ssize_t n = read(0, chunk, sizeof chunk);
    if (n <= 0) return 0;
    buffer.append(chunk, static_cast<std::size_t>(n));
    std::size_t start = 0, end;
    while ((end = buffer.find('\n', start)) != std::string::npos) {
      auto request = nlohmann::json::parse(buffer.begin() + start, buffer.begin() + end, nullptr, false);
      nlohmann::json answer = {
          {"id", request.is_object() ? request.value("id", "") : ""},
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

inline Child spawn(const std::vector<std::string>& argv) {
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

inline void finish(Child& c) {
  close(c.in);
  int status = 0;
  waitpid(c.pid, &status, 0);
  close(c.out);
}

}  // namespace bench
