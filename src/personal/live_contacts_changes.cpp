#include "personal/live_contacts_changes.h"

#include <exception>
#include <optional>

#include "core/helper_failure.h"
#include "permissions/permissions.h"
#include "runtime/main_loop.h"

namespace vantle {

struct LiveContactsChanges::Stream {
  explicit Stream(const asio::any_io_executor& main)
      : main(main), wake(main, asio::steady_timer::time_point::max()) {}
  asio::any_io_executor main;
  uint64_t observer = 0;
  std::shared_ptr<asio::cancellation_signal> settle;  // cancels the pending quiet-time task
  uint64_t generation = 0;                            // of the latest quiet-time task
  Emit emit;
  int64_t events = 0;
  std::optional<Json> answer;  // set when the stream ends
  asio::steady_timer wake;     // wakes the waiting request
};

LiveContactsChanges::LiveContactsChanges(std::function<PermissionState()> permission,
                                         std::shared_ptr<platform::ChangeCenter> center,
                                         std::chrono::nanoseconds settle, Sleep sleep)
    : permission_(std::move(permission)),
      center_(std::move(center)),
      settle_(settle),
      sleep_(std::move(sleep)) {}

LiveContactsChanges::~LiveContactsChanges() {
  for (auto& [id, stream] : streams_) center_->removeObserver(stream->observer);
}

Awaitable<Json> LiveContactsChanges::start(std::string id, Emit emit) {
  Permissions::require(permission_());
  if (streams_.count(id) != 0 || streams_.size() >= maxStreams) {
    throw HelperFailure("busy", "That contacts change stream is already open.");
  }
  auto main = co_await asio::this_coro::executor;
  auto stream = std::make_shared<Stream>(main);
  stream->emit = std::move(emit);
  streams_[id] = stream;
  // Registering may open the store (the first stream's): off the main thread.
  std::weak_ptr<LiveContactsChanges*> self = self_;
  auto observe = [center = center_, self, main, id] {
    return center->addObserver([self, main, id] {
      asio::post(main, [self, id] {
        if (auto service = self.lock()) (*service)->changed(id);
      });
    });
  };
  std::exception_ptr refused;
  try {
    stream->observer = co_await runtime::offload(std::move(observe));
  } catch (...) {
    refused = std::current_exception();
  }
  if (refused) {
    // Not registered (no thread to watch the store with): this stream fails and frees its id.
    if (streams_.count(id) != 0 && streams_[id] == stream) streams_.erase(id);
    std::rethrow_exception(refused);
  }
  if (streams_.count(id) == 0 || streams_[id] != stream)
    center_->removeObserver(stream->observer);  // ended meanwhile

  // Waits for the end of the stream; the request's cancellation ends it ("stopped").
  std::error_code woken;
  while (!stream->answer) {
    co_await stream->wake.async_wait(asio::redirect_error(asio::use_awaitable, woken));
    if (!stream->answer && woken == asio::error::operation_aborted) end(id, "stopped");
  }
  co_return *stream->answer;
}

void LiveContactsChanges::end(const std::string& streamId, const std::string& reason) {
  auto it = streams_.find(streamId);
  if (it == streams_.end()) return;
  auto stream = it->second;
  streams_.erase(it);
  if (stream->settle) stream->settle->emit(asio::cancellation_type::terminal);
  stream->settle.reset();
  ++stream->generation;
  // Removing the last observer joins the watcher thread: off the main thread. A notice that
  // comes meanwhile finds no stream.
  if (stream->observer != 0) {
    asio::post(runtime::workers(),
               [center = center_, token = stream->observer] { center->removeObserver(token); });
  }
  stream->emit = nullptr;
  stream->answer = Json{{"ended", reason}, {"events", stream->events}};
  stream->wake.cancel();
}

void LiveContactsChanges::changed(const std::string& streamId) {
  auto it = streams_.find(streamId);
  if (it == streams_.end()) return;
  Stream& stream = *it->second;
  if (stream.settle) stream.settle->emit(asio::cancellation_type::terminal);
  // The task keeps its signal alive until it has ended, so a late cancellation never dangles.
  stream.settle = std::make_shared<asio::cancellation_signal>();
  asio::co_spawn(stream.main,
                 settleAfter(self_, sleep_, settle_, streamId, ++stream.generation, stream.settle),
                 asio::bind_cancellation_slot(stream.settle->slot(), asio::detached));
}

Awaitable<void> LiveContactsChanges::settleAfter(std::weak_ptr<LiveContactsChanges*> self, Sleep sleep,
                                                 std::chrono::nanoseconds settle, std::string streamId,
                                                 uint64_t generation,
                                                 std::shared_ptr<asio::cancellation_signal>) {
  co_await sleep(settle);
  if (auto service = self.lock()) (*service)->settled(streamId, generation);
}

void LiveContactsChanges::settled(const std::string& streamId, uint64_t generation) {
  auto it = streams_.find(streamId);
  if (it == streams_.end() || it->second->generation != generation) return;  // a later change restarted it
  Stream& stream = *it->second;
  stream.settle.reset();
  ++stream.events;
  if (stream.emit) stream.emit(Json{{"kind", "changed"}});
}

}  // namespace vantle
