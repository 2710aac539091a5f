// A simulated desktop timed by a manual clock, and a recorder of what its subscribers receive.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "temp_desktop.h"

namespace vantle::platform {

// Generous: the waits end as soon as the awaited thing happens.
inline constexpr auto kPatience = std::chrono::seconds(10);

class TempDesktopTest : public ::testing::Test {
 protected:
  // Writes a state file whole (a temporary name, then rename), making the folder when missing.
  void write(const std::string& name, const Json& doc) { temp_.write(name, doc); }

  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  test_support::TempDesktop temp_{"desktop-test", clock_};
  const std::string root_ = temp_.root();
  const std::string folder_ = temp_.folder();
  Desktop* desktop_ = &temp_.desktop();
};

// Records every delivery of a subscription; tests wait on it instead of sleeping.
class Deliveries {
 public:
  DesktopChange handler() {
    return [this](const std::set<std::string>& files, const std::shared_ptr<const DesktopState>& state) {
      std::lock_guard lock(mutex_);
      got_.push_back({files, state});
      arrived_.notify_all();
    };
  }

  // Waits until a delivery after the first `from` names `file`; the state it came with, or null
  // on time-out.
  std::shared_ptr<const DesktopState> waitFor(const std::string& file, std::size_t from = 0) {
    std::unique_lock lock(mutex_);
    std::shared_ptr<const DesktopState> found;
    arrived_.wait_for(lock, kPatience, [&] {
      for (std::size_t i = from; i < got_.size(); ++i) {
        if (got_[i].files.count(file)) found = got_[i].state;
      }
      return found != nullptr;
    });
    return found;
  }

  // Whether any delivery after the first `from` named `file`.
  bool named(const std::string& file, std::size_t from = 0) {
    std::lock_guard lock(mutex_);
    for (std::size_t i = from; i < got_.size(); ++i) {
      if (got_[i].files.count(file)) return true;
    }
    return false;
  }

  std::size_t count() {
    std::lock_guard lock(mutex_);
    return got_.size();
  }

 private:
  struct Delivery {
    std::set<std::string> files;
    std::shared_ptr<const DesktopState> state;
  };
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Delivery> got_;
};

}  // namespace vantle::platform
