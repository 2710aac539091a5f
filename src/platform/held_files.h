// Descriptors of files that SQLite may hold locks on in this process.
//
// POSIX drops every fcntl lock a process holds on a file as soon as any of its descriptors of
// that file is closed, SQLite's locks included. SQLite locks a database's file and, in the WAL
// journal, the index it maps beside it (the path with "-shm"). So while a store connection of
// this process is open on a file, a descriptor that the rest of the process opened of that file,
// or of the index at the connection's path, is not closed but parked, and the next opening of
// that file reuses it; parked descriptors are closed once the file's last connection has closed.
#pragma once

#include <memory>
#include <string>

#include "base/unique_fd.h"
#include "platform/file_id.h"

namespace vantle::platform {

// Marks `file`, opened at `path`, and the index beside `path` as files an SQLite connection of
// this process may hold locks on, while the returned hold lives. Take it before the connection
// opens and drop it after it closed.
std::shared_ptr<const void> holdFile(FileId file, const std::string& path);

// A descriptor, opened for reading, of the regular file at a path: reused from the parked ones
// when there is one, parked again instead of closed while the file is held. Read it with
// pread, at offsets of its own: a reused descriptor's position is anyone's.
class FileReading {
 public:
  // Opens `path` without blocking (a FIFO or device is not opened: the path must name a regular
  // file when looked at) and without following a link unless `follow`. Invalid when it cannot.
  FileReading(const std::string& path, bool follow);
  ~FileReading();
  FileReading(FileReading&& other) noexcept = default;
  FileReading& operator=(FileReading&& other) noexcept;
  FileReading(const FileReading&) = delete;
  FileReading& operator=(const FileReading&) = delete;

  bool valid() const { return fd_.valid(); }
  int get() const { return fd_.get(); }
  // The file the descriptor reads.
  FileId file() const { return file_; }

 private:
  void giveBack();

  UniqueFd fd_;
  FileId file_;
};

}  // namespace vantle::platform
