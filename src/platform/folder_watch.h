// Watches one folder for changes to some of its files with inotify, including the folder itself
// being removed, replaced or made later: while it is missing, the nearest folder above it that
// exists is watched for its making. REQUIRES: external synchronization.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "base/unique_fd.h"

namespace vantle::platform {

class FolderWatch {
 public:
  // Which files of the folder count, and whether every write to them counts (for a file its
  // writer keeps open, such as a database's log) or only a write that ends with its closing.
  struct Files {
    std::function<bool(const std::string& name)> match;
    bool everyWrite = false;
  };

  // What may have changed since the last look: the watched files by name, or every file of the
  // folder (`all`). `replaced` holds those of `names` that were made, removed or renamed (in or
  // out): the name may stand for another file now, even one given the same inode number.
  struct Changes {
    bool all = false;
    std::set<std::string> names;
    std::set<std::string> replaced;
    bool any() const { return all || !names.empty(); }
  };

  // Watches the folder's "*.json" files but the hidden ones (".apps.json"), which are writers'
  // temporary copies: a file replaced by renaming one over it counts once, at the rename.
  explicit FolderWatch(std::string folder);
  FolderWatch(std::string folder, Files files);

  // A descriptor that turns readable when events are queued (-1 when inotify is unavailable),
  // for a thread that waits for changes. Reading it is left to `changes`.
  int descriptor() const { return inotify_.get(); }

  // Drains the queued events without blocking. True when a watched file of the folder may have
  // changed since the last call, or the folder appeared or went (the first call arms the watch
  // and is true); always true when no watch is possible. The kernel queues an event as soon as
  // a writer closes or renames a file (or writes it, with `everyWrite`), so a change made
  // before this call is seen by it.
  bool changed() { return changes().any(); }

  // As `changed`, naming the files: `all` when the folder appeared or went, when events were
  // lost, on the first call, and always when no watch is possible (and past a bound on the
  // names, which keeps them few). Only names that `match` accepts are given.
  Changes changes();

 private:
  void drain(Changes& changes);
  bool arm();
  void watchAncestor();
  void forget(int& watch);

  std::string folder_;
  Files files_;
  uint32_t folderEvents_;
  UniqueFd inotify_;
  int folderWatch_ = -1;
  int ancestorWatch_ = -1;  // while the folder is missing
  bool stirred_ = false;    // an event above the missing folder since the last look for it
};

}  // namespace vantle::platform
