// Which file a path names, and when it last changed, looked at without opening it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct stat;

namespace vantle::platform {

// Which file a path names: a file put in its place is another one.
struct FileId {
  uint64_t device = 0;
  uint64_t inode = 0;
  friend bool operator==(const FileId&, const FileId&) = default;
  friend auto operator<=>(const FileId&, const FileId&) = default;
};

// A file and its size and times: a write to it changes them.
struct FileStamp {
  FileId file;
  int64_t size = 0;
  int64_t modifiedNs = 0;
  int64_t changedNs = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// The file `st` describes.
FileId fileIdOf(const struct stat& st);
// The file `path` names now (a link is not followed), or none.
std::optional<FileId> fileAt(const std::string& path);
// The same with its size and times.
std::optional<FileStamp> stampAt(const std::string& path);

}  // namespace vantle::platform
