/*
 * Hands each desktop change to the subscribed handlers, and makes ending a subscription wait for a
 * handler call in progress. mutex_ guards the map and delivering_ but is not held while handlers
 * run, so a handler may itself subscribe or unsubscribe. Each subscriber's own mutex and ended
 * flag settle the race between deliver and unsubscribe.
 */
#include "platform/change_feed.h"

#include <utility>
#include <vector>

namespace vantle::platform {

ChangeFeed::Subscription::Subscription(Subscription&& other) noexcept
    : feed_(std::exchange(other.feed_, nullptr)), id_(other.id_) {}

ChangeFeed::Subscription& ChangeFeed::Subscription::operator=(Subscription&& other) noexcept {
  if (this != &other) {
    // The subscription held so far ends first: overwriting feed_ and id_ would leave it in the map
    // with no handle to end it.
    reset();
    feed_ = std::exchange(other.feed_, nullptr);
    id_ = other.id_;
  }
  return *this;
}

void ChangeFeed::Subscription::reset() {
  // feed_ is cleared before the call, so a second reset does nothing.
  if (feed_ != nullptr) std::exchange(feed_, nullptr)->unsubscribe(id_);
}

ChangeFeed::Subscription ChangeFeed::subscribe(DesktopChange handler) {
  auto subscriber = std::make_shared<Subscriber>();
  subscriber->handler = std::move(handler);
  std::lock_guard lock(mutex_);
  uint64_t id = nextId_++;
  subscribers_.emplace(id, std::move(subscriber));
  return Subscription(this, id);
}

void ChangeFeed::deliver(const std::set<std::string>& files,
                         const std::shared_ptr<const DesktopState>& state) {
  // These pointers keep a subscriber alive when it is erased during the delivery. One added
  // meanwhile first hears the next change.
  std::vector<std::shared_ptr<Subscriber>> now;
  {
    std::lock_guard lock(mutex_);
    delivering_ = std::this_thread::get_id();
    for (const auto& [id, subscriber] : subscribers_) now.push_back(subscriber);
  }
  for (const auto& subscriber : now) {
    std::lock_guard calling(subscriber->calling);
    if (!subscriber->ended) subscriber->handler(files, state);
  }
  std::lock_guard lock(mutex_);
  delivering_ = {};
}

void ChangeFeed::unsubscribe(uint64_t id) {
  std::shared_ptr<Subscriber> subscriber;
  bool fromHandler = false;
  {
    std::lock_guard lock(mutex_);
    auto it = subscribers_.find(id);
    if (it == subscribers_.end()) return;
    subscriber = std::move(it->second);
    subscribers_.erase(it);
    fromHandler = delivering_ == std::this_thread::get_id();
  }
  subscriber->ended = true;
  // Wait for a running call to finish, unless it runs on this very thread (a handler ending a
  // subscription): the delivery checks `ended` before each call, so it never calls again.
  if (!fromHandler) {
    std::lock_guard waited(subscriber->calling);
  }
}

}  // namespace vantle::platform
