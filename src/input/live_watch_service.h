// Demonstration recording: one listen-only event tap and three main-thread tasks (the time
// limit, a 250 ms poll of the front app and window, pictures) feed the running demonstration's
// events to its "watch.start" request until a stop, a done, the time limit or cancellation ends it.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "input/watch_pictures.h"
#include "input/watch_recording.h"
#include "input/watch_service.h"
#include "platform/desktop.h"
#include "platform/event_tap.h"
#include "runtime/asio.h"

namespace vantle {

// Main thread only; one per helper.
class LiveWatchService final : public WatchService {
 public:
  // `desktop` must outlive the service; tapped events are handed to `main`, the main thread.
  LiveWatchService(platform::Desktop& desktop, asio::any_io_executor main);
  ~LiveWatchService() override;

  Awaitable<Json> start(WatchStartArgs args, Emit emit) override;
  Json stop(const std::string& sessionId) override;
  Json done(const std::string& sessionId) override;

  // One tapped event (or disabled notice), on the main thread.
  void receive(const platform::TappedEvent& event);

 private:
  struct Session;  // the running demonstration's tap, timers and front-app memory
  class Arrivals;  // tapped events handed to the main thread

  // Records the session's tapped events one after another, in the order the tap gave them; a
  // click's element look-up runs on the worker pool meanwhile.
  Awaitable<void> drain(std::shared_ptr<Session> session);
  Awaitable<void> record(std::shared_ptr<Session> session, platform::TappedEvent event);
  Awaitable<void> recordClick(std::shared_ptr<Session> session, double x, double y);
  Json finish(const std::string& id, const std::string& reason, const char* answerKey);
  void end(const std::string& reason);
  bool browserInFront();
  Awaitable<void> timeLimit(std::weak_ptr<Session> session, int64_t seconds);
  Awaitable<void> poll(std::weak_ptr<Session> session);
  // Takes a set of pictures at once and then again after every pause, until the recording ends.
  Awaitable<void> pictures(std::weak_ptr<Session> session, std::string folder,
                           std::chrono::milliseconds every);
  Awaitable<void> pollApp(std::shared_ptr<Session> session);

  platform::Desktop& desktop_;
  asio::any_io_executor main_;
  WatchRecording recording_;
  std::unique_ptr<PictureSystem> pictureSystem_;
  std::shared_ptr<Session> session_;
};

}  // namespace vantle
