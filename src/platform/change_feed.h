// The subscribers of the simulated desktop's changes, and their handles. Safe for concurrent use.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "platform/desktop_state.h"

namespace vantle::platform {

// What changed: the names of the state files ("apps.json", ...), and the state that holds it.
using DesktopChange =
    std::function<void(const std::set<std::string>& files, const std::shared_ptr<const DesktopState>& state)>;

class ChangeFeed {
 public:
  // Ends its subscription when destroyed (or reset). Once that returns, its handler is not
  // running and never runs again, except when the handler ends its own subscription: it then
  // finishes its current call. REQUIRES: the feed outlives the handle.
  class Subscription {
   public:
    Subscription() = default;
    Subscription(Subscription&& other) noexcept;
    Subscription& operator=(Subscription&& other) noexcept;
    ~Subscription() { reset(); }

    void reset();
    explicit operator bool() const { return feed_ != nullptr; }

   private:
    friend class ChangeFeed;
    Subscription(ChangeFeed* feed, uint64_t id) : feed_(feed), id_(id) {}
    ChangeFeed* feed_ = nullptr;
    uint64_t id_ = 0;
  };

  [[nodiscard]] Subscription subscribe(DesktopChange handler);

  // Calls every subscriber in turn on this thread (the delivering thread), in the order they
  // subscribed. REQUIRES: one delivering thread at a time.
  void deliver(const std::set<std::string>& files, const std::shared_ptr<const DesktopState>& state);

 private:
  struct Subscriber {
    DesktopChange handler;
    std::mutex calling;  // held while the handler runs
    std::atomic<bool> ended = false;
  };

  void unsubscribe(uint64_t id);

  std::mutex mutex_;
  uint64_t nextId_ = 1;
  std::map<uint64_t, std::shared_ptr<Subscriber>> subscribers_;
  std::thread::id delivering_;  // the thread inside `deliver`, if any
};

}  // namespace vantle::platform
