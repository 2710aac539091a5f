#include "platform/program_start.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <set>
#include <system_error>

#include "base/thread_start.h"
#include "platform/program_starts.h"

extern char** environ;

namespace vantle::platform {

namespace {

// The started children that have not been reaped. Never destroyed: a reaper may still run while
// the process exits.
struct Started {
  std::mutex mutex;
  std::set<pid_t> running;
  std::set<pid_t> unwatched;  // started while the system refused a reaper thread
};

Started& started() {
  static auto* instance = new Started;
  return *instance;
}

// Waits for the one child `pid` (never for any child) and forgets it.
void reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  std::lock_guard lock(started().mutex);
  started().running.erase(pid);
}

// Gives `pid` a reaper thread; false when the system refuses one. Under the lock.
bool watchLocked(pid_t pid) {
  try {
    startThread([pid] { reap(pid); }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

// The children started without a reaper: those that ended are reaped now, the others get their
// reaper once a thread is to be had. Under the lock, at each start, so none stays a zombie.
void watchUnwatchedLocked() {
  auto& unwatched = started().unwatched;
  for (auto it = unwatched.begin(); it != unwatched.end();) {
    int status = 0;
    if (::waitpid(*it, &status, WNOHANG) == *it) {
      started().running.erase(*it);
      it = unwatched.erase(it);
    } else if (watchLocked(*it)) {
      it = unwatched.erase(it);
    } else {
      ++it;
    }
  }
}

// The child's descriptors: the null device on 0, 1 and 2, every other one closed.
struct NullDescriptors {
  posix_spawn_file_actions_t actions;
  bool made = false;
  bool ok = false;

  NullDescriptors() {
    made = posix_spawn_file_actions_init(&actions) == 0;
    ok = made && posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
         posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0) == 0 &&
         posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0) == 0 &&
         posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0;
  }
  ~NullDescriptors() {
    if (made) posix_spawn_file_actions_destroy(&actions);
  }
  NullDescriptors(const NullDescriptors&) = delete;
  NullDescriptors& operator=(const NullDescriptors&) = delete;
};

// The child's signals: none blocked and every one at its default action, whatever this process
// blocks (SIGTERM, taken by a thread of its own) or ignores (SIGPIPE).
struct DefaultSignals {
  posix_spawnattr_t attributes;
  bool made = false;
  bool ok = false;

  DefaultSignals() {
    made = posix_spawnattr_init(&attributes) == 0;
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    ok = made && posix_spawnattr_setsigmask(&attributes, &none) == 0 &&
         posix_spawnattr_setsigdefault(&attributes, &all) == 0 &&
         posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
  }
  ~DefaultSignals() {
    if (made) posix_spawnattr_destroy(&attributes);
  }
  DefaultSignals(const DefaultSignals&) = delete;
  DefaultSignals& operator=(const DefaultSignals&) = delete;
};

std::optional<pid_t> spawn(const std::string& program, const std::vector<std::string>& arguments) {
  NullDescriptors descriptors;
  DefaultSignals signals;
  if (!descriptors.ok || !signals.ok) return std::nullopt;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  // Registered under the lock before the reaper can run, so its erase always finds the entry.
  std::lock_guard lock(started().mutex);
  watchUnwatchedLocked();
  pid_t pid = 0;
  if (::posix_spawn(&pid, program.c_str(), &descriptors.actions, &signals.attributes, argv.data(), environ) !=
      0)
    return std::nullopt;
  started().running.insert(pid);
  if (!watchLocked(pid)) started().unwatched.insert(pid);  // reaped at a later start
  return pid;
}

}  // namespace

std::optional<pid_t> startProgram(const std::string& program, const std::vector<std::string>& arguments,
                                  Desktop& desktop) {
  auto pid = spawn(program, arguments);
  programStarted(desktop, program, arguments, pid);
  return pid;
}

std::size_t startedRunning() {
  std::lock_guard lock(started().mutex);
  return started().running.size();
}

}  // namespace vantle::platform
