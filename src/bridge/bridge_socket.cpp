#include "bridge/bridge_socket.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <asio/post.hpp>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <thread>

#include "core/helper_failure.h"
#include "platform/sockets.h"

namespace vantle::bridge {
namespace {

constexpr std::size_t kPathMax = 103;  // longest socket path, in bytes, that every platform binds
constexpr int kBacklog = 16;
constexpr auto kLockWait = std::chrono::milliseconds(2000);
constexpr auto kLockRetry = std::chrono::milliseconds(50);

[[noreturn]] void fail(const char* message) {
  throw HelperFailure("bridge_failed", message);
}

bool isOwnFolder(const std::string& folder) {
  struct stat status {};
  return ::lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::getuid();
}

// Makes the socket's folder, mode 0700, replacing anything else (a file, a symbolic link) there.
void ownFolder(const std::string& folder) {
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(folder).parent_path(), ignored);
  struct stat status {};
  if (::lstat(folder.c_str(), &status) == 0 && !S_ISDIR(status.st_mode) && ::unlink(folder.c_str()) != 0) {
    fail("The browser bridge could not use its folder.");
  }
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    fail("The browser bridge could not make its folder.");
  if (!isOwnFolder(folder) || ::chmod(folder.c_str(), 0700) != 0)
    fail("The browser bridge could not use its folder.");
}

// Holds the lock file's descriptor until it is handed over; closing it releases the lock.
struct LockFile {
  int fd = -1;
  ~LockFile() {
    if (fd >= 0) ::close(fd);
  }
  int release() { return std::exchange(fd, -1); }
};

void takeLock(int fd) {
  auto deadline = std::chrono::steady_clock::now() + kLockWait;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return;
    bool retry = errno == EWOULDBLOCK || errno == EINTR;
    if (!retry || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(kLockRetry);
  }
  throw HelperFailure("busy", "Another browser bridge is listening for this person.");
}

// Whatever is at the path is stale once the lock is held: no other helper of this user listens.
void clearPath(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return;
  if (S_ISDIR(status.st_mode) || ::unlink(path.c_str()) != 0) {
    fail("The browser bridge could not replace the file at its socket path.");
  }
}

}  // namespace

std::shared_ptr<BridgeSocket> BridgeSocket::open(const std::string& path, bool ownsFolder) {
  if (path.empty() || path.front() != '/' || path.size() > kPathMax) {
    fail("The browser bridge could not use a socket path that long.");
  }
  std::string folder = path.substr(0, path.rfind('/'));
  if (folder.empty()) folder = "/";
  if (ownsFolder) ownFolder(folder);
  if (!isOwnFolder(folder)) fail("The browser bridge could not use its folder.");

  LockFile lock{::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600)};
  if (lock.fd < 0) fail("The browser bridge could not make its lock.");
  takeLock(lock.fd);
  clearPath(path);

  int fd = platform::openLocalStream(true);
  if (fd < 0) fail("The browser bridge could not make its socket.");
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    ::close(fd);
    fail("The browser bridge could not listen on its socket.");
  }
  struct stat status {};
  if (::chmod(path.c_str(), 0600) != 0 || ::lstat(path.c_str(), &status) != 0 ||
      ::listen(fd, kBacklog) != 0) {
    ::close(fd);
    ::unlink(path.c_str());
    fail("The browser bridge could not listen on its socket.");
  }
  Node node{status.st_dev, status.st_ino};
  return std::shared_ptr<BridgeSocket>(new BridgeSocket(path, fd, lock.release(), node));
}

BridgeSocket::BridgeSocket(std::string path, int fd, int lock, Node node)
    : path_(std::move(path)),
      fd_(fd),
      lock_(lock),
      node_(node),
      queue_(runtime::SerialQueue::make("ai.vantle.helper.bridge.accept")) {}

BridgeSocket::~BridgeSocket() {
  if (stopped_) return;
  // Only reached when no accept-queue handler holds the socket any more.
  if (source_) {
    source_->close();
  } else {
    ::close(fd_);
  }
  queue_->release();
  removeFiles();
}

void BridgeSocket::start(std::function<void(int fd)> handler) {
  if (started_ || stopped_) return;
  // Throws when the accept queue's thread cannot start; the socket then stays unstarted.
  asio::post(queue_->executor(), [self = shared_from_this(), handler = std::move(handler)]() mutable {
    self->source_.emplace(self->queue_->executor(), self->fd_);
    self->awaitClients(std::move(handler));
  });
  started_ = true;
}

void BridgeSocket::awaitClients(std::function<void(int fd)> handler) {
  source_->async_wait(
      asio::posix::stream_descriptor::wait_read,
      [self = shared_from_this(), handler = std::move(handler)](std::error_code error) mutable {
        if (error || !self->source_ || !self->source_->is_open()) return;
        self->acceptPass(handler);
        self->awaitClients(std::move(handler));
      });
}

// Accepts every client waiting now; the listening socket is non-blocking, so the pass ends when
// the backlog is drained (or on an error other than an interruption or an aborted connection).
void BridgeSocket::acceptPass(std::function<void(int fd)> handler) {
  for (;;) {
    int client = platform::acceptLocalClient(fd_);
    if (client >= 0) {
      // Writes go through platform::sendQuietly, so a closed peer raises no SIGPIPE.
      ::fcntl(client, F_SETFL, ::fcntl(client, F_GETFL) & ~O_NONBLOCK);
      handler(client);
      continue;
    }
    if (errno == EINTR || errno == ECONNABORTED) continue;
    return;
  }
}

void BridgeSocket::stop() {
  if (stopped_) return;
  stopped_ = true;
  if (started_) {
    // The accept queue owns the listening descriptor once started; it closes it there.
    asio::post(queue_->executor(), [self = shared_from_this()] {
      if (self->source_) self->source_->close();
    });
  } else {
    ::close(fd_);
  }
  queue_->release();
  removeFiles();
}

// Removes the socket file only while it is the one bound here, then releases the lock.
void BridgeSocket::removeFiles() {
  struct stat status {};
  if (::lstat(path_.c_str(), &status) == 0 && status.st_dev == node_.device && status.st_ino == node_.inode) {
    ::unlink(path_.c_str());
  }
  ::close(lock_);
}

}  // namespace vantle::bridge
