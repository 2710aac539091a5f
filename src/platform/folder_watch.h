// Watches one folder for changes to its "*.json" files with inotify, including the folder
// itself being removed or made later: while it is missing, the nearest folder above it that
// exists is watched for its making. REQUIRES: external synchronization.
#pragma once

#include <string>

#include "base/unique_fd.h"

namespace vantle::platform {

class FolderWatch {
 public:
  explicit FolderWatch(std::string folder);

  // A descriptor that turns readable when events are queued (-1 when inotify is unavailable),
  // for a thread that waits for changes. Reading it is left to `changed`.
  int descriptor() const { return inotify_.get(); }

  // Drains the queued events without blocking. True when a "*.json" file of the folder may
  // have changed since the last call, or the folder appeared or went; always true when no
  // watch is possible. The kernel queues an event as soon as a writer closes or renames a
  // file, so a change made before this call is seen by it.
  bool changed();

 private:
  bool drain();
  bool arm();
  void watchAncestor();
  void forget(int& watch);

  std::string folder_;
  UniqueFd inotify_;
  int folderWatch_ = -1;
  int ancestorWatch_ = -1;  // while the folder is missing
};

}  // namespace vantle::platform
