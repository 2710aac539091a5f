// A private copy of a store's file and its log or journal, for a check that SQLite cannot do
// in place without writing: a journal a writer left mid-commit must be played back, and a log
// without its index must be indexed, before the file reads as it is.
#pragma once

#include <string>

#include "base/unique_fd.h"
#include "platform/held_files.h"

namespace vantle::platform {

class StoreCheckCopy {
 public:
  // Copies the file `store` reads, and the regular file at `sidecar`, to a new folder beside
  // `path` that only the user may enter: "<folder>/.<name>-check-XXXXXX", locked while it lives.
  // Folders such copies left behind (their process was killed) are removed first. Fails with a
  // StoreError when there is no room for the copy or it cannot be made.
  StoreCheckCopy(const std::string& path, const FileReading& store, const std::string& sidecar,
                 const std::string& sidecarSuffix);
  // Removes the copy.
  ~StoreCheckCopy() = default;
  StoreCheckCopy(const StoreCheckCopy&) = delete;
  StoreCheckCopy& operator=(const StoreCheckCopy&) = delete;

  // The copy of the store's file; its log or journal lies beside it under the same suffix.
  const std::string& path() const { return copy_; }

 private:
  // The folder is removed on every path, a constructor that throws included.
  struct Folder {
    Folder() = default;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder();
    std::string path;
  };
  Folder folder_;
  UniqueFd lock_;
  std::string copy_;
};

}  // namespace vantle::platform
