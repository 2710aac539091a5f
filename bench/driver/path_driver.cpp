// bench-path-driver: one compiled driver for both ends of a relayed path, so that the bridge
// path and its baseline are driven by the same code over the same hops. It starts COMMAND as
// its child with pipes on the child's standard input and output (as the app starts the helper
// and a browser starts the host), and takes orders on its own standard input.
//   bench-path-driver echo COMMAND...         the browser side: answers every frame with one
//                                              of the same size, naming the request's "id"
//   bench-path-driver app lines|frames COMMAND...
//                                              the app side: "lines" speaks the helper's JSON
//                                              lines (listens, then sends with "bridge.send"),
//                                              "frames" writes the same bodies as frames
// Orders to the app side, one per line, each answered with one line:
//   rt SIZE COUNT           round trips one at a time -> "rt P50_US P99_US"
//   tp SIZE COUNT WINDOW    COUNT round trips, WINDOW in flight -> "tp ROUND_TRIPS_PER_S"
//   rss                     the child's resident memory -> "rss KIB"
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <iostream>
#include <mutex>
#include <semaphore>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "bench-path-driver: %s\n", what);
  std::_Exit(2);
}

void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail("write failed");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Buffered reads of lines and frames from one descriptor.
class Reader {
 public:
  explicit Reader(int fd) : fd_(fd) {}

  std::string take(std::size_t size) {
    fill(size);
    std::string out = buffer_.substr(at_, size);
    at_ += size;
    return out;
  }
  std::string frame() {
    std::uint32_t length;
    std::memcpy(&length, take(4).data(), 4);
    return take(length);
  }
  std::string line() {
    for (;;) {
      std::size_t end = buffer_.find('\n', at_);
      if (end != std::string::npos) {
        std::string out = buffer_.substr(at_, end - at_);
        at_ = end + 1;
        return out;
      }
      more();
    }
  }

 private:
  void fill(std::size_t size) {
    while (buffer_.size() - at_ < size) more();
  }
  void more() {
    if (at_ > 0) {
      buffer_.erase(0, at_);
      at_ = 0;
    }
    char chunk[1 << 16];
    ssize_t n;
    do {
      n = ::read(fd_, chunk, sizeof chunk);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) fail("the child's output ended");
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }

  int fd_;
  std::string buffer_;
  std::size_t at_ = 0;
};

struct Child {
  pid_t pid = -1;
  int in = -1;   // the child's standard input
  int out = -1;  // the child's standard output
};

Child spawn(char** command) {
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) fail("pipe");
  pid_t pid = ::fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::execvp(command[0], command);
    _exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  return Child{pid, in[1], out[0]};
}

std::string frame(std::string_view body) {
  std::uint32_t length = static_cast<std::uint32_t>(body.size());
  std::string out(reinterpret_cast<const char*>(&length), 4);
  out.append(body);
  return out;
}

// A request body of exactly `size` bytes, with its keys in the order the helper writes them.
std::string requestBody(std::size_t size, std::uint64_t id) {
  std::string head = R"({"args":{"s":")";
  std::string tail = R"("},"id":)" + std::to_string(id) + R"(,"op":"bench","t":"req"})";
  return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

std::string answerBody(std::size_t size, std::string_view id) {
  std::string head = R"({"id":)" + std::string(id) + R"(,"ok":true,"result":{"s":")";
  std::string tail = R"("},"t":"res"})";
  return head + std::string(size > head.size() + tail.size() ? size - head.size() - tail.size() : 0, 'x') +
         tail;
}

// The digits after the last top-level `"id":` of a request body (it sits near the end).
std::string_view idOf(std::string_view body) {
  std::size_t at = body.rfind(R"("id":)");
  if (at == std::string_view::npos) return "0";
  at += 5;
  std::size_t end = at;
  while (end < body.size() && body[end] >= '0' && body[end] <= '9') ++end;
  return body.substr(at, end - at);
}

// Reads and answers on two threads, as the browser does: a single loop blocked writing an
// answer while its child blocks writing the next request would deadlock with large frames.
int echo(char** command) {
  Child child = spawn(command);
  std::mutex lock;
  std::condition_variable ready;
  std::deque<std::string> answers;
  std::thread writer([&] {
    for (;;) {
      std::unique_lock guard(lock);
      ready.wait(guard, [&] { return !answers.empty(); });
      std::string answer = std::move(answers.front());
      answers.pop_front();
      guard.unlock();
      writeAll(child.in, answer);
    }
  });
  writer.detach();
  Reader reader(child.out);
  for (;;) {
    std::string body = reader.frame();
    std::lock_guard guard(lock);
    answers.push_back(frame(answerBody(body.size(), idOf(body))));
    ready.notify_one();
  }
}

class AppSide {
 public:
  AppSide(bool lines, char** command) : lines_(lines), child_(spawn(command)), reader_(child_.out) {}

  // The helper answers a line it cannot read once its loop runs; then it listens and waits
  // for the browser's connection.
  void start() {
    if (!lines_) return;
    writeAll(child_.in, "{}\n");
    reader_.line();
    std::printf("rss %ld\n", residentKib());
    writeAll(child_.in, "{\"id\":\"L\",\"op\":\"bridge.listen\",\"args\":{}}\n");
    while (reader_.line().find("\"listening\"") == std::string::npos) {
    }
    std::printf("listening\n");
    std::fflush(stdout);
    while (reader_.line().find("\"open\"") == std::string::npos) {
    }
  }

  void send(std::size_t size, std::uint64_t id) {
    std::string body = requestBody(size, id);
    if (lines_) {
      writeAll(child_.in, R"({"id":"s)" + std::to_string(id) +
                              R"(","op":"bridge.send","args":{"conn":"c1","frame":)" + body + "}}\n");
    } else {
      writeAll(child_.in, frame(body));
    }
  }

  // Reads up to the next answer frame (skipping the helper's "sent" answers).
  void receive() {
    if (!lines_) {
      reader_.frame();
      return;
    }
    while (reader_.line().rfind(R"({"event":{"conn":"c1","frame")", 0) != 0) {
    }
  }

  long residentKib() const {
    std::ifstream status("/proc/" + std::to_string(child_.pid) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
  }

  std::uint64_t nextId() { return ++id_; }

 private:
  bool lines_;
  Child child_;
  Reader reader_;
  std::uint64_t id_ = 0;
};

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1,
                         static_cast<std::size_t>(static_cast<double>(values.size()) * p))];
}

void roundTrips(AppSide& app, std::size_t size, int count) {
  std::vector<double> times;
  for (int i = 0; i < count; ++i) {
    auto started = Clock::now();
    app.send(size, app.nextId());
    app.receive();
    times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - started).count());
  }
  std::printf("rt %.1f %.1f\n", percentile(times, 0.5), percentile(times, 0.99));
}

// Requests go out from a thread of their own, at most `window` unanswered, so neither path's
// buffers fill both ways at once.
void throughput(AppSide& app, std::size_t size, int count, int window) {
  std::counting_semaphore<1024> free(std::clamp(window, 1, 1024));
  std::uint64_t first = app.nextId();
  for (int i = 1; i < count; ++i) app.nextId();
  auto started = Clock::now();
  std::thread sender([&] {
    for (int i = 0; i < count; ++i) {
      free.acquire();
      app.send(size, first + static_cast<std::uint64_t>(i));
    }
  });
  for (int i = 0; i < count; ++i) {
    app.receive();
    free.release();
  }
  double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  sender.join();
  std::printf("tp %.1f\n", count / seconds);
}

int appMain(bool lines, char** command) {
  AppSide app(lines, command);
  app.start();
  std::printf("ready\n");
  std::fflush(stdout);
  for (std::string order; std::getline(std::cin, order);) {
    std::istringstream words(order);
    std::string verb;
    std::size_t size = 0;
    int count = 0, window = 1;
    words >> verb >> size >> count >> window;
    if (verb == "rt") {
      roundTrips(app, size, count);
    } else if (verb == "tp") {
      throughput(app, size, count, window);
    } else if (verb == "rss") {
      std::printf("rss %ld\n", app.residentKib());
    } else {
      break;
    }
    std::fflush(stdout);
  }
  std::_Exit(0);  // the child ends when its input closes with this process
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "echo" && argc > 2) return echo(argv + 2);
  if (mode == "app" && argc > 3) return appMain(std::string(argv[2]) == "lines", argv + 3);
  std::fprintf(stderr, "usage: bench-path-driver echo COMMAND... | app lines|frames COMMAND...\n");
  return 2;
}
