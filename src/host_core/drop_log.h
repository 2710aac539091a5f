// Log lines about dropped input, bounded so that hostile input cannot fill the disk or flood the
// system log: the first drop of a kind is logged with its own line; later drops of that kind are
// counted, and the count is logged at most once a second.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace vantle {

class DropLog {
 public:
  using Now = std::function<std::chrono::steady_clock::time_point()>;

  explicit DropLog(std::function<void(const std::string&)> log, Now now = std::chrono::steady_clock::now);

  // One drop of `kind`, described by `line`. The first drop of a kind logs `line`; later ones add
  // to its count, logged as "<latest line> (<n> like it since the last report)" once a second has
  // passed since the kind's last line. Safe for concurrent use.
  void note(const std::string& kind, const std::string& line);

  // Logs the counts not yet reported (at the end of a session). Safe for concurrent use.
  void flush();

 private:
  struct Kind {
    std::string line;  // the latest drop's line
    std::uint64_t unreported = 0;
    std::chrono::steady_clock::time_point lastLogged;
  };
  static std::string countLine(const Kind& kind);

  std::function<void(const std::string&)> log_;
  Now now_;
  std::mutex lock_;
  std::map<std::string, Kind> kinds_;
};

}  // namespace vantle
