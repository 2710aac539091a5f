/*
 * Keeps at most one listening session and routes the bridge's requests to it through session_.
 * listen() opens the socket, starts the session and then sleeps on a timer; whatever ends the
 * session runs its finished callback, which empties session_, stores the answer and cancels the
 * timer. Until that callback has run, another listen is "busy".
 */
#include "bridge/live_bridge_service.h"

#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>

#include "core/helper_failure.h"

namespace vantle::bridge {
namespace {

// Where a listening request waits for its session's answer.
struct Waiter {
  // Set to the furthest time there is, so in practice only a cancel ends the wait.
  explicit Waiter(const asio::any_io_executor& executor)
      : wake(executor, asio::steady_timer::time_point::max()) {}
  asio::steady_timer wake;
  std::optional<Json> answer;
};

}  // namespace

LiveBridgeService::LiveBridgeService(BridgeSetup setup, InstalledBrowsers::Lookup browsers)
    : setup_(setup), browsers_(std::move(browsers)), gate_(std::move(setup)) {}

LiveBridgeService::~LiveBridgeService() {
  // The callback holds `this`, and a suspended request may keep the session alive longer than the
  // service.
  if (session_) session_->setFinished(nullptr);
}

Awaitable<Json> LiveBridgeService::send(BridgeSend send) {
  gate_.check();
  if (!session_) throw HelperFailure("not_found", "That browser connection is not open.");
  // This copy keeps the session alive if session_ is emptied while the write is pending.
  auto session = session_;
  co_return co_await session->send(std::move(send.conn), std::move(send.frame));
}

Awaitable<Json> LiveBridgeService::close(std::string conn) {
  gate_.check();
  co_return session_ ? session_->close(conn) : Json{{"closed", false}};
}

Awaitable<Json> LiveBridgeService::stop() {
  gate_.check();
  if (session_) session_->end("stop");
  co_return Json{{"stopped", true}};
}

Awaitable<Json> LiveBridgeService::installed() {
  co_return InstalledBrowsers::read(browsers_);
}

Awaitable<Json> LiveBridgeService::listen(Emit emit) {
  gate_.check();
  if (session_) throw HelperFailure("busy", "The browser bridge is already listening.");
  auto place = setup_.socketPath();
  if (!place) throw HelperFailure("bridge_failed", "The browser bridge has no socket path short enough.");
  auto socket = BridgeSocket::open(place->path, place->ownsFolder);
  // Reading the executor does not suspend, so no second listen can run between the busy check and
  // the assignment of session_.
  auto main = co_await asio::this_coro::executor;
  auto session = BridgeSession::make(setup_, std::move(socket), emit, main);
  session_ = session;

  auto waiter = std::make_shared<Waiter>(main);
  // Weak because the session stores the callback: a strong pointer would make it own itself until
  // it ended.
  std::weak_ptr<BridgeSession> weak = session;
  session->setFinished([this, weak, waiter](Json answer) {
    if (session_ == weak.lock()) session_.reset();
    waiter->answer = std::move(answer);
    waiter->wake.cancel();
  });
  try {
    session->start();
  } catch (...) {
    session_.reset();  // no accept thread: this listen fails, and a later one may try again
    throw;
  }
  emit(Json{{"kind", "listening"}});

  // Wakes when the session ends, or when this request's task is cancelled (its cancellation
  // reaches the timer's wait); the cancelled request ends its session itself.
  std::error_code woken;
  co_await waiter->wake.async_wait(asio::redirect_error(asio::use_awaitable, woken));
  // No answer means the wait was cancelled from outside; end() runs the callback before returning,
  // so the answer is set for the next line.
  if (!waiter->answer) session->end("cancelled");
  co_return waiter->answer.value_or(Json{{"ended", "cancelled"}});
}

void LiveBridgeService::inputClosed() {
  if (session_) session_->end("input_closed");
}

}  // namespace vantle::bridge
