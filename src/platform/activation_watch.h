// App activations on the simulated desktop: the workspace's "application did activate"
// notification. An activation is the front app of "apps.json" becoming another running app (a
// test switching the front app, or the helper raising one); an app coming back to the front
// after no app was in front counts too.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "platform/change_feed.h"
#include "platform/workspace.h"

namespace vantle::platform {

class ActivationWatch {
 public:
  using Handler = std::function<void(const RunningApplication& app)>;

  // Takes the front app as it is now. `desktop` must outlive the watch.
  ActivationWatch(Desktop& desktop, Handler handler);
  // Reports to `handler` every activation since construction: one at once if the front app changed
  // meanwhile, later ones on the desktop's watcher thread. Starting the watch starts that thread,
  // which is why it is a step of its own. Call once.
  void start();
  // Once it returns, the handler is not running and never runs again.
  ~ActivationWatch() = default;

 private:
  void changed(const std::shared_ptr<const DesktopState>& state);

  Desktop& desktop_;
  Handler handler_;
  std::mutex mutex_;
  std::optional<int32_t> front_;  // the front pid last seen
  uint64_t serial_ = 0;           // of the reading it was seen in: an older one comes too late
  ChangeFeed::Subscription subscription_;
};

}  // namespace vantle::platform
