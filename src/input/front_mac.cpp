#include "input/front_mac.h"

#include <unistd.h>

#include <chrono>
#include <system_error>

#include "platform/ax.h"
#include "platform/privacy.h"
#include "runtime/main_loop.h"

namespace vantle {
namespace {

constexpr double kMessagingTimeout = 1.0;

double seconds(platform::Clock::TimePoint t) {
  return std::chrono::duration<double>(t.time_since_epoch()).count();
}

}  // namespace

FrontApp frontApp(const platform::RunningApplication& app) {
  return {app.pid, app.name, app.bundleId, app.launchDate};
}

FrontMac::FrontMac(platform::Desktop& desktop, asio::any_io_executor main)
    : desktop_(desktop), main_(std::move(main)), watching_(std::make_shared<Watching>()) {}

double FrontMac::now() {
  return seconds(desktop_.clock().now());
}

bool FrontMac::trusted() {
  return platform::accessibilityTrusted(desktop_);
}

std::optional<FrontApp> FrontMac::front() {
  auto app = platform::frontmostApplication(desktop_);
  if (!app) return std::nullopt;
  return frontApp(*app);
}

std::optional<double> FrontMac::sinceInput() {
  return FrontInput::since(
      [this](platform::EventType type) { return platform::secondsSinceLastEventType(desktop_, type); });
}

void FrontMac::watch(Handler handler) {
  watching_->handler = std::move(handler);
  asio::co_spawn(main_, tick(watching_, desktop_.clock()), asio::detached);
  std::weak_ptr<Watching> weak = watching_;
  platform::Clock& clock = desktop_.clock();
  activations_ = std::make_unique<platform::ActivationWatch>(
      desktop_, [weak, main = main_, &clock](const platform::RunningApplication& app) {
        // Activations are handled on the main thread, as the workspace's notifications are.
        asio::post(main, [weak, app = frontApp(app), &clock] {
          auto watching = weak.lock();
          if (!watching) return;
          bool held = watching->stall.held(seconds(clock.now()));
          watching->handler(app, held);
        });
      });
  asio::co_spawn(main_, startActivations(weak, activations_.get(), main_), asio::detached);
}

// Following activations takes the desktop's watcher thread, which the helper's first answer need
// not wait behind: it starts shortly after the loop turns, and reports at once an app that came
// to the front meanwhile.
Awaitable<void> FrontMac::startActivations(std::weak_ptr<Watching> watching, platform::ActivationWatch* activations,
                                           asio::any_io_executor main) {
  asio::steady_timer pause(main, kActivationsAfter);
  for (;;) {
    std::error_code ignored;
    co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    if (!watching.lock()) co_return;
    try {
      activations->start();  // the watch lives as long as `watching`'s owner
      co_return;
    } catch (const std::system_error&) {
      pause.expires_after(kActivationsAfter);  // no watcher thread to be had now: later
    }
  }
}

// Fires now and then every 0.25 s on the main thread; a late tick is not made up for.
Awaitable<void> FrontMac::tick(std::weak_ptr<Watching> watching, platform::Clock& clock) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  auto next = std::chrono::steady_clock::now();
  for (;;) {
    if (auto w = watching.lock()) {
      w->stall.ticked(seconds(clock.now()));
    } else {
      co_return;
    }
    next = std::max(next + std::chrono::milliseconds(250), std::chrono::steady_clock::now());
    timer.expires_at(next);
    co_await timer.async_wait(asio::use_awaitable);
  }
}

std::set<int32_t> FrontMac::ownPids() {
  return {static_cast<int32_t>(::getpid()), static_cast<int32_t>(::getppid())};
}

Awaitable<bool> FrontMac::raise(FrontApp app) {
  auto work = [&desktop = desktop_, app = std::move(app)] { return raiseNow(desktop, app); };
  co_return co_await runtime::offload(std::move(work));
}

bool FrontMac::raiseNow(platform::Desktop& desktop, const FrontApp& app) {
  auto running = platform::runningApplication(app.pid, desktop);
  if (!running || running->terminated) return false;
  if (running->bundleId != app.bundleId || running->launchDate != app.launched) return false;
  auto element = platform::AXElement::application(desktop, app.pid);
  element->setMessagingTimeout(kMessagingTimeout);
  return element->setAttribute("AXFrontmost", platform::AXValue{true}) == platform::AXError::success;
}

}  // namespace vantle
