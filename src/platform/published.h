// A value one thread replaces whole and others read: what a facet derives from its state files,
// published on each change. Safe for concurrent use.
#pragma once

#include <mutex>
#include <utility>

namespace vantle::platform {

template <class T>
class Published {
 public:
  Published() = default;
  explicit Published(T initial) : value_(std::move(initial)) {}

  // Replaces the value; readers see the old one or the new one, never a mix.
  void publish(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }

  // A copy of the value last published. A large value is best published as a
  // std::shared_ptr<const ...>, so the copy taken under the lock is a pointer.
  T current() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

}  // namespace vantle::platform
