// Small helpers shared by the bridge's unit tests: a temporary folder, a unix-socket client that
// speaks frames, and a main-thread io_context run until a condition holds.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <asio/io_context.hpp>

#include "host_core/native_frames.h"

namespace vantle::bridge::test {

// Writes to a socket the peer shut down fail instead of ending the test (the helper ignores
// SIGPIPE the same way).
inline const bool kSigpipeIgnored = [] {
  ::signal(SIGPIPE, SIG_IGN);
  return true;
}();

struct TempDir {
  std::filesystem::path path;
  TempDir() {
    char pattern[] = "/tmp/bridge-test-XXXXXX";
    path = ::mkdtemp(pattern);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path, ignored);
  }
};

// A connected client socket, closed when the value goes.
struct Client {
  int fd = -1;
  explicit Client(const std::string& path) {
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  Client(const Client&) = delete;
  ~Client() {
    if (fd >= 0) ::close(fd);
  }
  bool send(const std::string& body) const { return NativeFrames::writeAll(fd, NativeFrames::encode(body)); }
  // The next frame body, or none when the stream ended or `seconds` passed.
  std::optional<std::string> receive(double seconds = 5) const {
    FrameDecoder decoder(7'000'000);
    std::string pending;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    char buffer[65536];
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) return std::nullopt;
      auto frames = decoder.append(std::string_view(buffer, static_cast<std::size_t>(n)));
      if (!frames.empty()) return frames.front().body;
    }
    return std::nullopt;
  }
  // True when the peer ended the stream (or reset it) within `seconds`.
  bool endsWithin(double seconds) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    char buffer[4096];
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      if (::read(fd, buffer, sizeof buffer) <= 0) return true;
    }
    return false;
  }
};

// Runs `context` until `done()` holds or `seconds` passed; returns `done()`.
inline bool runUntil(asio::io_context& context, const std::function<bool()>& done, double seconds = 5) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    context.restart();
    context.run_for(std::chrono::milliseconds(5));
  }
  return done();
}

}  // namespace vantle::bridge::test
