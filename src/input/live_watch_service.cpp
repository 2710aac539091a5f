#include "input/live_watch_service.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "controls/accessibility.h"
#include "core/arguments.h"
#include "core/helper_failure.h"
#include "core/text.h"
#include "input/recorded_events.h"
#include "permissions/permissions.h"
#include "platform/privacy.h"
#include "platform/workspace.h"
#include "runtime/main_loop.h"

namespace vantle {
namespace {

constexpr auto kPollEvery = std::chrono::milliseconds(250);
constexpr double kPollTimeout = 0.2;  // seconds a poll waits for the front app's window

// Makes `path` and every missing folder above it with mode 0700; existing folders stay as
// they are. Throws the system's error otherwise.
void makeFolders(const std::string& path) {
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (!part.empty() && part.back() != '/') {
      if (::mkdir(part.c_str(), 0700) == 0) {
        ::chmod(part.c_str(), 0700);  // mkdir's mode is cut by the umask
      } else {
        const int error = errno;
        struct stat st {};
        if (error != EEXIST || ::stat(part.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
          throw std::system_error(error == EEXIST ? ENOTDIR : error, std::generic_category(), "watch folder");
        }
      }
    }
    if (slash == std::string::npos) return;
  }
}

std::string sessionId(const Json& args) {
  std::string id = Dictionary(args).string("sessionId", std::nullopt, 64);
  if (id.empty()) throw HelperFailure::badInput();
  return id;
}

}  // namespace

struct LiveWatchService::Session {
  Session(std::string id, const asio::any_io_executor& main) : id(std::move(id)), clock(main), pause(main) {}
  std::string id;
  std::unique_ptr<platform::EventTap> tap;
  asio::steady_timer clock;  // the time limit
  asio::steady_timer pause;  // between polls
  std::optional<int32_t> lastApp;
  std::string lastWindow;
};

LiveWatchService::LiveWatchService(platform::Desktop& desktop, asio::any_io_executor main)
    : desktop_(desktop), main_(std::move(main)), recording_([&desktop] {
        return std::chrono::time_point_cast<TimePoint::duration>(desktop.clock().now());
      }) {}

LiveWatchService::~LiveWatchService() {
  if (session_ && session_->tap) session_->tap->invalidate();
}

Awaitable<Json> LiveWatchService::start(Json args, Emit emit) {
  if (recording_.id()) throw HelperFailure("busy", "A demonstration is already being recorded.");
  Permissions::require(Permissions::inputMonitoring(desktop_));
  Permissions::require(platform::accessibilityTrusted(desktop_) && platform::screenCaptureAccess(desktop_)
                           ? PermissionState::granted
                           : PermissionState::denied);
  std::string id = sessionId(args);
  Dictionary reader(args);
  const int64_t maxSeconds = reader.integer("maxSeconds", 600, 1, 600);
  reader.integer("pictureEveryMs", 3000, 1000, 60000);
  const std::string folder = reader.string("folder", std::nullopt, 4096);
  if (folder.empty() || folder.front() != '/') throw HelperFailure::badInput();
  makeFolders(folder);

  auto session = std::make_shared<Session>(id, main_);
  std::weak_ptr<Session> weak = session;
  session->tap = platform::EventTap::create(
      desktop_, kTapEventMask, [this, weak, main = main_](const platform::TappedEvent& event) {
        // The tap's source is on the main run loop: every event is
        // handled there, in order.
        asio::post(main, [this, weak, event] {
          if (auto session = weak.lock(); session && session == session_) receive(event);
        });
      });
  if (!session->tap)
    throw HelperFailure("os_permission", "Input Monitoring is needed to record a demonstration.");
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
  while (!answer) {
    std::error_code ignored;
    co_await answered.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    // Woken without an answer: the request's task was cancelled, which ends it as a stop does.
    if (!answer && recording_.runs(id)) end("stopped");
  }
  co_return *answer;
}

Json LiveWatchService::stop(const Json& args) {
  return finish(args, "stopped", "stopped");
}

Json LiveWatchService::done(const Json& args) {
  return finish(args, "done", "done");
}

Json LiveWatchService::finish(const Json& args, const std::string& reason, const char* answerKey) {
  const std::string id = sessionId(args);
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
    if (session->tap) session->tap->invalidate();
    session->tap.reset();
  }
  recording_.end(reason);
}

bool LiveWatchService::browserInFront() {
  auto front = platform::frontmostApplication(desktop_);
  return isBrowserBundleId(front ? front->bundleId : "");
}

void LiveWatchService::receive(const platform::TappedEvent& event) {
  if (!recording_.id() || !session_) return;
  if (event.type == kTapDisabledByTimeout || event.type == kTapDisabledByUserInput) {
    if (session_->tap) session_->tap->enable(true);
    return;
  }
  if (browserInFront()) return;
  if (event.type == kTapKeyDown) {
    if (auto recorded = watchKeyEvent(event.keyCode, event.flags, event.textLength))
      recording_.record(*recorded);
    return;
  }
  // No element can be found under the mouse on this desktop: the click keeps empty texts.
  Json element = watchClickElement(session_->lastWindow, [](const std::string&) { return std::string(); });
  recording_.record({{"kind", "click"}, {"x", event.x}, {"y", event.y}, {"element", std::move(element)}});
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

Awaitable<void> LiveWatchService::pollApp(std::shared_ptr<Session> session) {
  auto app = platform::frontmostApplication(desktop_);
  if (!app) co_return;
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
