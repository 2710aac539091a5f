#include "input/live_watch_service.h"

#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "controls/accessibility.h"
#include "core/helper_failure.h"
#include "core/text.h"
#include "input/capture.h"
#include "input/recorded_events.h"
#include "input/watch_click.h"
#include "permissions/permissions.h"
#include "platform/input_events.h"
#include "platform/privacy.h"
#include "platform/private_folders.h"
#include "platform/uuid.h"
#include "platform/workspace.h"
#include "runtime/main_loop.h"

namespace vantle {
namespace {

constexpr auto kPollEvery = std::chrono::milliseconds(250);
constexpr double kPollTimeout = 0.2;  // seconds a poll waits for the front app's window

// Pictures of the simulated desktop's displays.
class DesktopPictures final : public PictureSystem {
 public:
  explicit DesktopPictures(platform::Desktop& desktop) : desktop_(desktop) {}

  bool secureInput() override { return platform::secureEventInputEnabled(desktop_); }

  std::string frontBundleId() override {
    auto front = platform::frontmostApplication(desktop_);
    return front ? front->bundleId : "";
  }

  Awaitable<std::optional<platform::ShareableContent>> shareableContent() override {
    auto ask = [&desktop = desktop_] { return platform::shareableContent(desktop); };
    co_return co_await runtime::offload(std::move(ask));
  }

  Awaitable<platform::ImagePtr> capture(platform::ContentFilter filter,
                                        platform::StreamConfiguration configuration) override {
    auto stream = platform::makeScreenStream(desktop_, std::move(filter), configuration);
    co_return co_await Capture::image(*stream);
  }

  std::string newUuid() override { return platform::newUuid(); }

 private:
  platform::Desktop& desktop_;
};

}  // namespace

// Tapped events on their way from the desktop's thread to the main thread.
class LiveWatchService::Arrivals {
 public:
  // True when the list was empty: the caller hands it over.
  bool add(const platform::TappedEvent& event) {
    std::lock_guard lock(mutex_);
    events_.push_back(event);
    return events_.size() == 1;
  }
  std::vector<platform::TappedEvent> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(events_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<platform::TappedEvent> events_;
};

struct LiveWatchService::Session {
  Session(std::string id, const asio::any_io_executor& main) : id(std::move(id)), clock(main), pause(main) {}
  std::string id;
  std::unique_ptr<platform::EventTap> tap;
  asio::steady_timer clock;  // the time limit
  asio::steady_timer pause;  // between polls
  std::optional<int32_t> lastApp;
  std::string lastWindow;
  std::deque<platform::TappedEvent> inbox;  // tapped, not yet recorded
  bool draining = false;
  // Whether a browser is the front app, kept from the desktop's changes so that recording a key
  // press never waits for the desktop; and the subscription that keeps it.
  bool browserInFront = false;
  platform::ChangeFeed::Subscription frontChanges;
  // Ends the pictures task, a capture in progress included; shared with that task.
  std::shared_ptr<asio::cancellation_signal> stopPictures = std::make_shared<asio::cancellation_signal>();
};

LiveWatchService::LiveWatchService(platform::Desktop& desktop, asio::any_io_executor main)
    : desktop_(desktop),
      main_(std::move(main)),
      recording_(
          [&desktop] { return std::chrono::time_point_cast<TimePoint::duration>(desktop.clock().now()); }),
      pictureSystem_(std::make_unique<DesktopPictures>(desktop)) {}

LiveWatchService::~LiveWatchService() {
  if (session_ && session_->tap) session_->tap->invalidate();
}

Awaitable<Json> LiveWatchService::start(WatchStartArgs args, Emit emit) {
  if (recording_.id()) throw HelperFailure("busy", "A demonstration is already being recorded.");
  Permissions::require(Permissions::inputMonitoring(desktop_));
  Permissions::require(platform::accessibilityTrusted(desktop_) && platform::screenCaptureAccess(desktop_)
                           ? PermissionState::granted
                           : PermissionState::denied);
  const std::string id = std::move(args.sessionId);
  const int64_t maxSeconds = args.maxSeconds;
  const int64_t pictureEveryMs = args.pictureEveryMs;
  const std::string folder = std::move(args.folder);
  platform::makePrivateFolders(folder);

  auto session = std::make_shared<Session>(id, main_);
  std::weak_ptr<Session> weak = session;
  // The tap's source is on the main run loop: every event is handled there, in order. The events
  // of one change cross over together, with one wake-up of the main thread.
  auto arrivals = std::make_shared<Arrivals>();
  session->tap = platform::EventTap::create(
      desktop_, kTapEventMask, [this, weak, arrivals, main = main_](const platform::TappedEvent& event) {
        if (!arrivals->add(event)) return;  // a hand-over is already on its way
        asio::post(main, [this, weak, arrivals] {
          std::vector<platform::TappedEvent> events = arrivals->take();
          auto session = weak.lock();
          if (!session || session != session_) return;
          for (const auto& each : events) receive(each);
        });
      });
  if (!session->tap)
    throw HelperFailure("os_permission", "Input Monitoring is needed to record a demonstration.");
  session->browserInFront = browserInFront();
  session->frontChanges = desktop_.subscribe(
      [this, weak, main = main_](const std::set<std::string>& files, const auto& /*state*/) {
        if (!platform::frontMayHaveChanged(files)) return;
        const bool browser = browserInFront();  // on the desktop's own thread
        asio::post(main, [weak, browser] {
          if (auto session = weak.lock()) session->browserInFront = browser;
        });
      });
  recording_.begin(id, std::move(emit));
  session_ = session;
  session->tap->enable(true);

  std::optional<Json> answer;
  asio::steady_timer answered(main_, asio::steady_timer::time_point::max());
  recording_.setComplete([&answer, &answered](Json a) {
    answer = std::move(a);
    answered.cancel();
  });
  asio::co_spawn(main_, timeLimit(weak, maxSeconds), asio::detached);
  asio::co_spawn(main_, poll(weak), asio::detached);
  asio::co_spawn(main_, pictures(weak, folder, std::chrono::milliseconds(pictureEveryMs)),
                 asio::bind_cancellation_slot(session->stopPictures->slot(),
                                              [signal = session->stopPictures](std::exception_ptr) {}));
  while (!answer) {
    std::error_code ignored;
    co_await answered.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    // Woken without an answer: the request's task was cancelled, which ends it as a stop does.
    if (!answer && recording_.runs(id)) end("stopped");
  }
  co_return *answer;
}

Json LiveWatchService::stop(const std::string& sessionId) {
  return finish(sessionId, "stopped", "stopped");
}

Json LiveWatchService::done(const std::string& sessionId) {
  return finish(sessionId, "done", "done");
}

Json LiveWatchService::finish(const std::string& id, const std::string& reason, const char* answerKey) {
  if (recording_.id()) {
    if (!recording_.runs(id)) throw HelperFailure("not_found", "That demonstration is not running.");
    end(reason);
  }
  return Json{{answerKey, true}};
}

void LiveWatchService::end(const std::string& reason) {
  if (!recording_.id()) return;
  // The tap and the tasks go first, so no event follows the answer.
  std::shared_ptr<Session> session = std::move(session_);
  if (session) {
    session->clock.cancel();
    session->pause.cancel();
    session->stopPictures->emit(asio::cancellation_type::terminal);
    if (session->tap) session->tap->invalidate();
    session->tap.reset();
    session->frontChanges.reset();
  }
  recording_.end(reason);
}

bool LiveWatchService::browserInFront() {
  auto front = platform::frontmostApplication(desktop_);
  return isBrowserBundleId(front ? front->bundleId : "");
}

void LiveWatchService::receive(const platform::TappedEvent& event) {
  if (!recording_.id() || !session_) return;
  session_->inbox.push_back(event);
  if (session_->draining) return;
  session_->draining = true;
  asio::co_spawn(main_, drain(session_), asio::detached);
}

Awaitable<void> LiveWatchService::drain(std::shared_ptr<Session> session) {
  while (session == session_ && !session->inbox.empty()) {
    platform::TappedEvent event = session->inbox.front();
    session->inbox.pop_front();
    co_await record(session, event);
  }
  session->draining = false;
}

Awaitable<void> LiveWatchService::record(std::shared_ptr<Session> session, platform::TappedEvent event) {
  if (event.type == kTapDisabledByTimeout || event.type == kTapDisabledByUserInput) {
    if (session->tap) session->tap->enable(true);
    co_return;
  }
  if (session->browserInFront) co_return;
  if (event.type == kTapKeyDown) {
    if (auto recorded = watchKeyEvent(event.keyCode, event.flags, event.textLength))
      recording_.record(*recorded);
    co_return;
  }
  co_await recordClick(std::move(session), event.x, event.y);
}

Awaitable<void> LiveWatchService::recordClick(std::shared_ptr<Session> session, double x, double y) {
  // The app under the pointer may be slow or hung: the look-up waits off the main thread, each
  // message bounded by a short time-out.
  auto lookUp = [&desktop = desktop_, x, y] { return clickTarget(desktop, x, y); };
  std::optional<ClickTarget> target = co_await runtime::offload(std::move(lookUp));
  if (!target || session != session_ || !recording_.runs(session->id)) co_return;
  Json element = watchClickElement(session->lastWindow, [&target](const std::string& attribute) {
    return attribute == "AXRole" ? target->role : attribute == "AXSubrole" ? target->subrole : target->title;
  });
  if (element["role"] == "AXMenuItem")
    recording_.record({{"kind", "menu"}, {"title", element["title"]}, {"window", session->lastWindow}});
  recording_.record({{"kind", "click"}, {"x", x}, {"y", y}, {"element", std::move(element)}});
}

Awaitable<void> LiveWatchService::timeLimit(std::weak_ptr<Session> weak, int64_t seconds) {
  auto session = weak.lock();
  if (!session) co_return;
  const std::string id = session->id;
  session->clock.expires_after(std::chrono::seconds(seconds));
  std::error_code ec;
  auto wait = session->clock.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  session.reset();
  co_await std::move(wait);
  if (!ec && weak.lock() && recording_.runs(id)) end("time");
}

Awaitable<void> LiveWatchService::poll(std::weak_ptr<Session> weak) {
  for (;;) {
    auto session = weak.lock();
    if (!session || !recording_.runs(session->id)) co_return;
    co_await pollApp(session);
    if (weak.expired() || !recording_.runs(session->id)) co_return;
    session->pause.expires_after(kPollEvery);
    std::error_code ec;
    auto wait = session->pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    session.reset();
    co_await std::move(wait);
    if (ec) co_return;
  }
}

Awaitable<void> LiveWatchService::pictures(std::weak_ptr<Session> weak, std::string folder,
                                           std::chrono::milliseconds every) {
  std::string id;
  if (auto session = weak.lock()) id = session->id;
  auto current = [this, weak, id] {
    auto session = weak.lock();
    return session && session == session_ && recording_.runs(id);
  };
  while (current()) {
    co_await takePictures(*pictureSystem_, folder, current,
                          [this](Json event) { recording_.record(std::move(event)); });
    if (!current()) co_return;
    // Ended at once by the recording's end (cancellation), like the capture itself.
    asio::steady_timer pause(main_, every);
    std::error_code ec;
    co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
  }
}

Awaitable<void> LiveWatchService::pollApp(std::shared_ptr<Session> session) {
  // Reading the desktop may wait for its folder to be read: off the main thread.
  auto front = [&desktop = desktop_] { return platform::frontmostApplication(desktop); };
  auto app = co_await runtime::offload(std::move(front));
  if (!app || session_ != session || !recording_.runs(session->id)) co_return;
  if (session->lastApp != app->pid) {
    session->lastApp = app->pid;
    session->lastWindow.clear();
    recording_.record({{"kind", "app"}, {"app", Accessibility::appObject(*app)}});
  }
  if (isBrowserBundleId(app->bundleId)) co_return;
  // The window read waits on the app: off the main thread, bounded by its time-out.
  auto read = [&desktop = desktop_, pid = app->pid]() -> std::optional<std::string> {
    auto element = platform::AXElement::application(desktop, pid);
    element->setMessagingTimeout(kPollTimeout);
    auto window = Accessibility::value(*element, "AXFocusedWindow");
    const platform::AXElementPtr* focused = window ? window->as<platform::AXElementPtr>() : nullptr;
    if (focused == nullptr || !*focused) return std::nullopt;
    (*focused)->setMessagingTimeout(kPollTimeout);
    return Accessibility::text(**focused, "AXTitle");
  };
  std::optional<std::string> title = co_await runtime::offload(std::move(read));
  if (!title || session_ != session || !recording_.runs(session->id)) co_return;
  if (*title != session->lastWindow) {
    session->lastWindow = *title;
    recording_.record({{"kind", "window"}, {"title", *title}});
  }
}

}  // namespace vantle
