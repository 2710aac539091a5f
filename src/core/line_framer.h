// Cuts a byte stream into lines at line feeds, holding at most one capped line in memory.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vantle {

class LineFramer {
 public:
  static constexpr std::size_t kMaxLine = 1'048'576;

  // Feeds the next chunk and returns the lines it completed, in order, without their line feeds.
  // A line longer than kMaxLine comes out as one empty line when its line feed arrives. Bytes after
  // the last line feed stay buffered. REQUIRES: external synchronization (one reader thread).
  std::vector<std::string> append(std::string_view chunk);

 private:
  std::string buffer_;
  bool discarding_ = false;
};

}  // namespace vantle
