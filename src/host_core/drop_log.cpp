#include "host_core/drop_log.h"

#include <vector>

namespace vantle {

DropLog::DropLog(std::function<void(const std::string&)> log, Now now)
    : log_(std::move(log)), now_(std::move(now)) {}

std::string DropLog::countLine(const Kind& kind) {
  return kind.line + " (" + std::to_string(kind.unreported) + " like it since the last report)";
}

void DropLog::note(const std::string& kind, const std::string& line) {
  std::string logged;
  {
    std::lock_guard guard(lock_);
    const auto now = now_();
    auto [it, first] = kinds_.try_emplace(kind);
    Kind& k = it->second;
    k.line = line;
    if (first) {
      logged = line;
    } else {
      ++k.unreported;
      if (now - k.lastLogged < std::chrono::seconds(1)) return;
      logged = countLine(k);
      k.unreported = 0;
    }
    k.lastLogged = now;
  }
  log_(logged);  // outside the lock: the log may be slow
}

void DropLog::flush() {
  std::vector<std::string> lines;
  {
    std::lock_guard guard(lock_);
    for (auto& [name, kind] : kinds_) {
      if (kind.unreported == 0) continue;
      lines.push_back(countLine(kind));
      kind.unreported = 0;
      kind.lastLogged = now_();
    }
  }
  for (const auto& line : lines) log_(line);
}

}  // namespace vantle
