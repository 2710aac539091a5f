// The bytes that a session's connections have read and not yet handed to the main thread: a
// reader that would go over its connection's share, or over the session's total, waits (and
// so stops reading its socket) until the main thread has taken enough of them.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace vantle::bridge {

class BridgeBacklog {
 public:
  // One connection's part of the backlog. Touched only under the backlog's lock.
  struct Share {
    std::size_t waiting = 0;
  };

  BridgeBacklog(std::size_t perConnection, std::size_t total)
      : perConnection_(perConnection), total_(total) {}
  BridgeBacklog(const BridgeBacklog&) = delete;
  BridgeBacklog& operator=(const BridgeBacklog&) = delete;

  // Counts `bytes` more for `share`, first waiting while they would take the share over
  // `perConnection` or the session over `total`. An item alone is never refused: a share with
  // nothing waiting passes its own bound, and an empty session passes the total. Called by a
  // connection's reader; safe for concurrent use.
  void take(Share& share, std::size_t bytes);

  // Gives back `bytes` of `share` (after the main thread took them) and wakes the waiting
  // readers. Safe for concurrent use.
  void give(Share& share, std::size_t bytes);

  // The bytes waiting in the whole session. Safe for concurrent use.
  std::size_t waiting();

 private:
  const std::size_t perConnection_;
  const std::size_t total_;
  std::mutex lock_;
  std::condition_variable drained_;
  std::size_t waiting_ = 0;
};

}  // namespace vantle::bridge
