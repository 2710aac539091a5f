#include "platform/user_defaults.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <mutex>

#include "build_settings.h"
#include "platform/defaults_file.h"
#include "platform/file_lock.h"
#include "platform/file_read.h"
#include "platform/file_replace.h"
#include "platform/home.h"

namespace vantle::platform {

namespace {

// A defaults file holds a few small keys; anything larger is not one.
constexpr std::size_t kMaxDefaultsFile = 1 << 20;
// How long a write waits for another process's lock before it is skipped.
constexpr std::chrono::milliseconds kLockWait{1000};

std::mutex& processLock() {
  static std::mutex mutex;
  return mutex;
}

Json readObject(const std::string& path) {
  auto text = readRegularFile(path, kMaxDefaultsFile);
  return text ? parseDefaults(*text) : Json::object();
}

}  // namespace

UserDefaults& UserDefaults::standard() {
  static UserDefaults* defaults =
      new UserDefaults(platformRoot() + "/defaults", std::string(settings::helperBundleId));
  return *defaults;
}

UserDefaults::UserDefaults(std::string folder, std::string domain)
    : folder_(std::move(folder)),
      path_(folder_ + "/" + domain + ".json"),
      lockPath_(folder_ + "/" + domain + ".lock") {}

std::optional<Json> UserDefaults::value(const std::string& key) const {
  Json doc = readObject(path_);
  auto it = doc.find(key);
  if (it == doc.end()) return std::nullopt;
  return *it;
}

std::optional<std::string> UserDefaults::string(const std::string& key) const {
  auto v = value(key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

bool UserDefaults::set(const std::string& key, const Json& value) {
  return change(key, value);
}

bool UserDefaults::remove(const std::string& key) {
  return change(key, std::nullopt);
}

bool UserDefaults::change(const std::string& key, const std::optional<Json>& value) {
  std::lock_guard guard(processLock());
  std::string root = folder_.substr(0, folder_.rfind('/'));
  mkdir(root.c_str(), 0700);
  mkdir(folder_.c_str(), 0700);
  auto lock = FileLock::acquire(lockPath_, kLockWait);
  if (!lock) return false;
  Json doc = readObject(path_);
  if (value) {
    doc[key] = *value;
  } else {
    doc.erase(key);
  }
  return replaceFile(path_, doc.dump(2) + "\n", 0600, true);
}

}  // namespace vantle::platform
