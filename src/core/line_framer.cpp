#include "core/line_framer.h"

#include <cstring>

namespace vantle {

std::vector<std::string> LineFramer::append(std::string_view chunk) {
  std::vector<std::string> lines;
  while (!chunk.empty()) {
    const char* newline = static_cast<const char*>(std::memchr(chunk.data(), '\n', chunk.size()));
    const std::size_t length = newline ? static_cast<std::size_t>(newline - chunk.data()) : chunk.size();
    if (!discarding_) {
      if (buffer_.size() + length > kMaxLine) {
        buffer_.clear();
        buffer_.shrink_to_fit();
        discarding_ = true;
      } else {
        buffer_.append(chunk.data(), length);
      }
    }
    if (!newline) break;
    lines.push_back(discarding_ ? std::string() : std::move(buffer_));
    buffer_.clear();
    discarding_ = false;
    chunk.remove_prefix(length + 1);
  }
  return lines;
}

}  // namespace vantle
