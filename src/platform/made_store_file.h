// What opening a missing store makes: its folders (mode 0700) and its empty file (mode 0600).
// Unless kept, they are removed again, so a store that could not be set up leaves nothing; but
// what another program put there or wrote meanwhile stays.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/file_id.h"

namespace vantle::platform {

class MadeStoreFile {
 public:
  // Makes the folders of `path` and the file itself, those that are missing. Throws StoreError
  // when one cannot be made.
  explicit MadeStoreFile(const std::string& path);
  // Unless kept: removes the file while it is the one made here and holds nothing (a set-up that
  // failed rolled back what it wrote), then the folders made here that are empty.
  ~MadeStoreFile();
  MadeStoreFile(const MadeStoreFile&) = delete;
  MadeStoreFile& operator=(const MadeStoreFile&) = delete;

  // Whether the file was made here (it was missing).
  bool madeFile() const { return file_.has_value(); }
  void keep() { kept_ = true; }

 private:
  bool holdsNothing() const;

  const std::string path_;
  std::vector<std::string> folders_;
  std::optional<FileId> file_;
  bool kept_ = false;
};

}  // namespace vantle::platform
