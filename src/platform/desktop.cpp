#include "platform/desktop.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "base/thread_start.h"
#include "platform/file_lock.h"
#include "platform/file_read.h"
#include "platform/file_replace.h"
#include "platform/home.h"

namespace vantle::platform {

namespace {

constexpr std::size_t kMaxStateFile = 64 * 1024 * 1024;

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The file's JSON; none when it is missing, not a regular file, larger than kMaxStateFile or
// not JSON.
std::optional<Json> readJsonFile(const std::string& path) {
  auto text = readRegularFile(path, kMaxStateFile);
  if (!text) return std::nullopt;
  return parseJson(*text);
}

// The state file `name` of `folder` as the state holds it: its JSON, or the bytes of a file kept
// as text (isTextStateFile); none when it is missing, not a regular file, larger than
// kMaxStateFile or (parsed) not JSON.
std::optional<Json> readStateFile(const std::string& folder, const std::string& name) {
  auto text = readRegularFile(folder + "/" + name, kMaxStateFile);
  if (!text) return std::nullopt;
  if (isTextStateFile(name)) return rawJson(*text);
  return parseJson(*text);
}

// A state file's name: "*.json", not hidden (a hidden one is a writer's temporary copy).
bool isStateFile(const std::string& name) {
  return !name.empty() && name[0] != '.' && endsWith(name, ".json");
}

StateFiles readFolder(const std::string& folder) {
  StateFiles files;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (!isStateFile(name)) continue;
      if (auto doc = readStateFile(folder, name)) files[name] = std::make_shared<const Json>(std::move(*doc));
    }
    closedir(dir);
  }
  return files;
}

// The files of `before` read again where `names` says they may have changed, the others kept
// as they were read; `changed` gets the names whose contents differ (present in one only
// included).
StateFiles rereadFiles(const std::string& folder, const StateFiles& before, const std::set<std::string>& names,
                       std::set<std::string>& changed) {
  StateFiles files;
  for (const auto& [name, doc] : before) {
    if (!names.count(name)) files.emplace_hint(files.end(), name, doc);
  }
  for (const auto& name : names) {
    std::optional<Json> doc = readStateFile(folder, name);
    auto old = before.find(name);
    const bool had = old != before.end();
    if (doc ? !had || *old->second != *doc : had) changed.insert(name);
    if (doc) files.emplace(name, std::make_shared<const Json>(std::move(*doc)));
  }
  return files;
}

// The files whose contents differ between two readings (present in one only included).
std::set<std::string> changedFiles(const StateFiles& before, const StateFiles& after) {
  std::set<std::string> changed;
  for (const auto& [name, doc] : before) {
    auto it = after.find(name);
    if (it == after.end() || *it->second != *doc) changed.insert(name);
  }
  for (const auto& [name, doc] : after) {
    if (!before.count(name)) changed.insert(name);
  }
  return changed;
}

// A reading in which only files the snapshot does not parse changed: the apps, displays and
// grants of `current` again (the element trees shared, not copied), with the new files.
std::shared_ptr<DesktopState> keepSnapshot(const DesktopState& current, StateFiles files) {
  auto next = std::make_shared<DesktopState>(current);
  next->files = std::move(files);
  return next;
}

void makeFolders(const std::string& path) {
  for (std::size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') mkdir(path.substr(0, i).c_str(), 0700);
  }
}

// How long a change waits for another helper's lock on the state files before it fails.
constexpr std::chrono::milliseconds kLockWait{1000};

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

}  // namespace

Desktop& Desktop::shared() {
  static Desktop* desktop = new Desktop(platformRoot() + "/desktop", std::make_shared<RealClock>());
  return *desktop;
}

namespace {

// The pins of this thread, innermost first.
thread_local const Desktop::Pin* innermostPin = nullptr;

uint64_t nextDesktopId() {
  static std::atomic<uint64_t> last{0};
  return ++last;
}

}  // namespace

Desktop::Pin::Pin(Desktop& desktop) : desktop_(&desktop), state_(desktop.state()), outer_(innermostPin) {
  innermostPin = this;
}

Desktop::Pin::~Pin() {
  innermostPin = outer_;
}

Desktop::Desktop(std::string folder, std::shared_ptr<Clock> clock)
    : folder_(std::move(folder)),
      clock_(std::move(clock)),
      id_(nextDesktopId()),
      watch_(folder_),
      wake_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

Desktop::~Desktop() {
  delayed_.stop();
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    wakeLocked();
  }
  if (watcher_.joinable()) watcher_.join();
}

std::shared_ptr<const DesktopState> Desktop::state() {
  for (const Pin* pin = innermostPin; pin != nullptr; pin = pin->outer_)
    if (pin->desktop_ == this) return pin->state_;
  std::lock_guard lock(mutex_);
  refreshLocked();
  return state_;
}

void Desktop::refreshLocked() {
  FolderWatch::Changes changes = watch_.changes();  // always drain, so later calls see only later changes
  changes.names.merge(written_);
  written_.clear();
  if (!loaded_) changes.all = true;
  if (changes.any()) reloadLocked(changes);
}

// Reads what may have changed (the whole folder, or only the named files); the facets whose
// files changed learn of it now, subscribers on the watcher thread. A reading that finds no
// change keeps the current state.
void Desktop::reloadLocked(const FolderWatch::Changes& changes) {
  static const StateFiles none;
  const StateFiles& before = state_ ? state_->files : none;
  std::set<std::string> changed;
  StateFiles files;
  if (changes.all || !state_) {
    files = readFolder(folder_);
    changed = changedFiles(before, files);
  } else {
    files = rereadFiles(folder_, before, changes.names, changed);
  }
  loaded_ = true;
  if (state_ && changed.empty()) return;
  auto next = state_ && std::none_of(changed.begin(), changed.end(), [](const auto& n) { return isSnapshotFile(n); })
                  ? keepSnapshot(*state_, std::move(files))
                  : std::make_shared<DesktopState>(parseDesktop(std::move(files)));
  static std::atomic<uint64_t> readings{0};
  next->serial = ++readings;
  for (const auto& [type, facet] : facets_) {
    for (const auto& name : facet->files()) {
      if (changed.count(name)) {
        facet->onChange(*next);
        break;
      }
    }
  }
  std::shared_ptr<const DesktopState> replaced = std::exchange(state_, std::move(next));
  if (changed.empty()) return;  // the first reading, of an empty folder
  pending_.insert(changed.begin(), changed.end());
  // Freeing a large reading takes about as long as parsing part of it: the watcher frees the one
  // replaced once the subscribers have heard of the change.
  if (watcher_.joinable()) retired_ = std::move(replaced);
  wakeLocked();
}

void Desktop::wakeLocked() {
  if (!watcher_.joinable()) return;
  uint64_t one = 1;
  [[maybe_unused]] auto n = write(wake_.get(), &one, sizeof one);  // a full counter still wakes it
}

// The read, the change and the write run under the lock file that every helper of the user takes
// for them, so changes made by several processes at once are all kept.
bool Desktop::update(const std::string& file, const std::function<void(Json&)>& change) {
  makeFolders(folder_);
  auto lock = FileLock::acquire(folder_ + "/state.lock", kLockWait);
  if (!lock) return false;
  std::string path = folder_ + "/" + file;
  Json doc = readJsonFile(path).value_or(Json::object());
  if (!doc.is_object()) doc = Json::object();
  change(doc);
  bool written = replaceFile(path, doc.dump(2) + "\n", 0600, false);
  std::lock_guard guard(mutex_);
  if (isStateFile(file)) written_.insert(file);  // read it again on the next access
  return written;
}

void Desktop::appendEffect(Json effect) {
  effect["at"] = clock_->nowMillis();
  std::string line = effect.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
  std::lock_guard lock(effectsMutex_);
  if (int fd = effectsLogLocked(); fd >= 0) writeAll(fd, line);
}

// The log stays open between effects: closing a written file queues an inotify event, which
// would wake the watcher thread for every effect. A log that was removed (or the folder with
// it) is made again.
int Desktop::effectsLogLocked() {
  struct stat st {};
  if (effects_.valid() && fstat(effects_.get(), &st) == 0 && st.st_nlink > 0) return effects_.get();
  effects_.reset();
  makeFolders(folder_);
  // Never blocks on a FIFO put in its place; appends only to a regular file.
  UniqueFd fd(open((folder_ + "/effects.log").c_str(),
                   O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
  if (fd.valid() && fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode)) effects_ = std::move(fd);
  return effects_.get();
}

ChangeFeed::Subscription Desktop::subscribe(DesktopChange handler) {
  auto subscription = feed_.subscribe(std::move(handler));
  std::lock_guard lock(mutex_);
  if (!watcher_.joinable() && !stopping_ && wake_.valid()) {
    refreshLocked();  // the state the subscriber starts from
    pending_.clear();
    // A refused thread throws: this subscription is dropped, and the next one tries again.
    watcher_ = startThread([this] { watch(); });
  }
  return subscription;
}

void Desktop::announce(const std::set<std::string>& files) {
  std::lock_guard lock(mutex_);
  pending_.insert(files.begin(), files.end());
  wakeLocked();
}

// The watcher thread: waits for the folder's events or a wake-up, reads the change and hands
// it to the subscribers.
void Desktop::watch() {
  pollfd fds[2] = {{watch_.descriptor(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
  for (;;) {
    if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[1].revents & POLLIN) {
      uint64_t count = 0;
      [[maybe_unused]] auto n = read(wake_.get(), &count, sizeof count);
    }
    std::set<std::string> files;
    std::shared_ptr<const DesktopState> state, retired;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      refreshLocked();
      files.swap(pending_);
      state = state_;
      retired = std::move(retired_);
    }
    if (!files.empty()) feed_.deliver(files, state);
  }
}

DesktopFacet& Desktop::facetOf(std::type_index type,
                               const std::function<std::unique_ptr<DesktopFacet>()>& make) {
  std::lock_guard lock(mutex_);
  if (auto it = facets_.find(type); it != facets_.end()) return *it->second;
  refreshLocked();
  auto facet = make();
  facet->onChange(*state_);
  return *facets_.emplace(type, std::move(facet)).first->second;
}

}  // namespace vantle::platform
