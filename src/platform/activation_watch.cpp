#include "platform/activation_watch.h"

namespace vantle::platform {

ActivationWatch::ActivationWatch(Desktop& desktop, Handler handler)
    : desktop_(desktop), handler_(std::move(handler)) {
  auto state = desktop.state();
  front_ = state->front;
  serial_ = state->serial;
}

void ActivationWatch::start() {
  subscription_ = desktop_.subscribe([this](const std::set<std::string>& files, const auto& state) {
    if (files.count("apps.json")) changed(state);
  });
  changed(desktop_.state());  // what changed before the subscription
}

void ActivationWatch::changed(const std::shared_ptr<const DesktopState>& state) {
  std::optional<int32_t> front = state->front;
  {
    std::lock_guard lock(mutex_);
    // The catch-up above and the watcher thread may both report; the newer reading wins.
    if (state->serial <= serial_) return;
    serial_ = state->serial;
    if (front == front_) return;
    front_ = front;
  }
  const SimApp* app = front ? state->app(*front) : nullptr;
  if (app == nullptr) return;
  RunningApplication running;
  running.pid = app->pid;
  running.name = app->name;
  running.bundleId = app->bundleId;
  running.bundlePath = app->bundlePath;
  running.executablePath = app->executable;
  running.policy = app->policy;
  running.active = true;
  running.hidden = app->hidden;
  running.terminated = app->terminated;
  running.finishedLaunching = app->finishedLaunching;
  running.launchDate = app->launchDate;
  handler_(running);
}

}  // namespace vantle::platform
