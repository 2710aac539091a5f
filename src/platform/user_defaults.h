// User defaults: small persistent settings of one domain, kept as one JSON object in
// "<platformRoot()>/defaults/<domain>.json".
//
// Every read goes to the file (at most 1 MiB; anything else reads as empty), so several helpers of
// the user see each other's writes. A write re-reads the file under an exclusive lock on
// "<domain>.lock", changes one key and replaces the file atomically (temporary file and rename),
// so a reader never sees half a file. A write waits at most one second for the lock, so call it
// off the main thread. Safe for concurrent use.
#pragma once

#include <optional>
#include <string>

#include "base/json.h"

namespace vantle::platform {

class UserDefaults {
 public:
  // The helper's standard domain (its bundle identifier) in the user's platform root.
  static UserDefaults& standard();

  UserDefaults(std::string folder, std::string domain);

  // The value stored under `key`; none when nothing is stored or the file cannot be read.
  std::optional<Json> value(const std::string& key) const;

  // The value under `key` when it is a string; none otherwise.
  std::optional<std::string> string(const std::string& key) const;

  // Stores `value` under `key` (creating the folder with mode 0700 and the file with mode 0600).
  // Returns false when the file cannot be written or another process kept the lock for a second;
  // the old contents then stay.
  bool set(const std::string& key, const Json& value);

  // Removes `key`. Returns false when the file cannot be written.
  bool remove(const std::string& key);

  const std::string& path() const { return path_; }

 private:
  bool change(const std::string& key, const std::optional<Json>& value);

  std::string folder_;
  std::string path_;
  std::string lockPath_;
};

}  // namespace vantle::platform
