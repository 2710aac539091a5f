#include "platform/desktop.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/code_signing.h"
#include "platform/home.h"

namespace vantle::platform {

namespace {

constexpr std::size_t kMaxStateFile = 64 * 1024 * 1024;

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::optional<Json> readJsonFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (text.str().size() > kMaxStateFile) return std::nullopt;
  return parseJson(text.str());
}

void makeFolders(const std::string& path) {
  for (std::size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') mkdir(path.substr(0, i).c_str(), 0700);
  }
}

bool writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

Signature signatureOf(const SimSignature& s) {
  return Signature{s.identifier, s.team, s.developerId};
}

// The code identity of a simulated app, for the code-signing checks.
std::optional<SimulatedCode> simulatedCode(pid_t pid) {
  auto state = Desktop::shared().state();
  const SimApp* app = state->app(static_cast<int32_t>(pid));
  if (app == nullptr || app->terminated) return std::nullopt;
  SimulatedCode code;
  if (app->signature) code.running = signatureOf(*app->signature);
  code.updatedOnDisk = app->updatedOnDisk;
  if (app->updatedOnDisk && app->onDiskSignature) code.onDisk = signatureOf(*app->onDiskSignature);
  code.programPath = app->executable;
  return code;
}

// Registered before main runs, so every code check already knows the desktop's apps.
const bool registered = [] {
  setSimulatedIdentitySource(simulatedCode);
  return true;
}();

}  // namespace

int64_t nowMillis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

Desktop& Desktop::shared() {
  static Desktop* desktop = new Desktop(platformRoot() + "/desktop");  // lives for the process
  return *desktop;
}

Desktop::Desktop(std::string folder) : folder_(std::move(folder)) {
  inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
}

Desktop::~Desktop() {
  if (inotify_ >= 0) close(inotify_);
}

std::shared_ptr<const DesktopState> Desktop::state() {
  std::lock_guard lock(mutex_);
  if (changedLocked()) reloadLocked();
  return state_;
}

// Drains the inotify queue without blocking: the kernel queues an event as soon as a writer
// closes or renames a file, so a change made before this call is always seen by it.
bool Desktop::changedLocked() {
  bool changed = !loaded_;
  if (inotify_ < 0) return true;  // no watch possible: re-read every time
  if (watch_ < 0) {
    watch_ = inotify_add_watch(inotify_, folder_.c_str(),
                               IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_CREATE |
                                   IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
    if (watch_ >= 0) return true;  // the folder appeared: read it
    struct stat st {};
    return changed || stat(folder_.c_str(), &st) == 0;
  }
  alignas(inotify_event) char buffer[16384];
  for (;;) {
    ssize_t n = read(inotify_, buffer, sizeof buffer);
    if (n <= 0) break;
    for (char* p = buffer; p < buffer + n;) {
      auto* event = reinterpret_cast<inotify_event*>(p);
      std::string name = event->len > 0 ? event->name : "";
      if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
        if (watch_ >= 0) inotify_rm_watch(inotify_, watch_);
        watch_ = -1;
        changed = true;
      } else if (endsWith(name, ".json") || (event->mask & IN_Q_OVERFLOW)) {
        changed = true;
      }
      p += sizeof(inotify_event) + event->len;
    }
  }
  return changed;
}

void Desktop::reloadLocked() {
  std::map<std::string, Json> files;
  if (DIR* dir = opendir(folder_.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name.empty() || name[0] == '.' || !endsWith(name, ".json")) continue;
      if (auto doc = readJsonFile(folder_ + "/" + name)) files[name] = std::move(*doc);
    }
    closedir(dir);
  }
  auto next = std::make_shared<DesktopState>(parseDesktop(std::move(files)));
  auto appsOf = [](const DesktopState* s) {
    auto it = s ? s->files.find("apps.json") : std::map<std::string, Json>::const_iterator{};
    return s && it != s->files.end() ? it->second : Json();
  };
  if (!state_ || appsOf(state_.get()) != appsOf(next.get())) {
    values_.clear();
    hidden_.clear();
  }
  state_ = std::move(next);
  loaded_ = true;
}

bool Desktop::update(const std::string& file, const std::function<void(Json&)>& change) {
  std::lock_guard lock(mutex_);
  makeFolders(folder_);
  std::string path = folder_ + "/" + file;
  Json doc = readJsonFile(path).value_or(Json::object());
  if (!doc.is_object()) doc = Json::object();
  change(doc);
  std::string temp = path + ".tmp." + std::to_string(getpid());
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool written = writeAll(fd, doc.dump(2) + "\n");
  written = close(fd) == 0 && written;
  if (!written || rename(temp.c_str(), path.c_str()) != 0) {
    unlink(temp.c_str());
    return false;
  }
  loaded_ = false;  // read the new state on the next access
  return true;
}

void Desktop::appendEffect(Json effect) {
  effect["at"] = nowMillis();
  std::string line = effect.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
  std::lock_guard lock(effectsMutex_);
  makeFolders(folder_);
  int fd = open((folder_ + "/effects.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  writeAll(fd, line);
  close(fd);
}

std::optional<AXValue> Desktop::overriddenValue(int32_t pid, const std::string& key,
                                                const std::string& attribute) {
  std::lock_guard lock(mutex_);
  auto it = values_.find({pid, key, attribute});
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

void Desktop::overrideValue(int32_t pid, const std::string& key, const std::string& attribute,
                            AXValue value) {
  std::lock_guard lock(mutex_);
  values_[{pid, key, attribute}] = std::move(value);
}

std::optional<bool> Desktop::overriddenHidden(int32_t pid, const std::string& key) {
  std::lock_guard lock(mutex_);
  auto it = hidden_.find({pid, key});
  if (it == hidden_.end()) return std::nullopt;
  return it->second;
}

void Desktop::overrideHidden(int32_t pid, const std::string& key, bool hidden) {
  std::lock_guard lock(mutex_);
  hidden_[{pid, key}] = hidden;
}

}  // namespace vantle::platform
