#include "platform/user_defaults.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <mutex>
#include <sstream>

#include "build_settings.h"
#include "platform/home.h"

namespace vantle::platform {

namespace {

std::mutex& processLock() {
  static std::mutex mutex;
  return mutex;
}

Json readObject(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Json::object();
  std::ostringstream text;
  text << in.rdbuf();
  auto doc = parseJson(text.str());
  return doc && doc->is_object() ? *doc : Json::object();
}

// Holds an exclusive flock on a file for its lifetime.
class FileLock {
 public:
  explicit FileLock(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    if (fd_ >= 0) {
      while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~FileLock() {
    if (fd_ >= 0) close(fd_);  // closing releases the lock
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_;
};

bool writeFile(const std::string& path, const std::string& text) {
  std::string temp = path + ".tmp." + std::to_string(getpid());
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::size_t done = 0;
  bool ok = true;
  while (ok && done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  ok = fsync(fd) == 0 && ok;
  ok = close(fd) == 0 && ok;
  if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
    unlink(temp.c_str());
    return false;
  }
  return true;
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
  FileLock lock(lockPath_);
  if (!lock.held()) return false;
  Json doc = readObject(path_);
  if (value) {
    doc[key] = *value;
  } else {
    doc.erase(key);
  }
  return writeFile(path_, doc.dump(2) + "\n");
}

}  // namespace vantle::platform
