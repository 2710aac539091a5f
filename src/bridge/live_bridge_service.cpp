#include "bridge/live_bridge_service.h"

#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>

#include "core/arguments.h"
#include "core/helper_failure.h"

namespace vantle::bridge {
namespace {

// Where a listening request waits for its session's answer.
struct Waiter {
  explicit Waiter(const asio::any_io_executor& executor)
      : wake(executor, asio::steady_timer::time_point::max()) {}
  asio::steady_timer wake;
  std::optional<Json> answer;
};

}  // namespace

LiveBridgeService::LiveBridgeService(BridgeSetup setup, InstalledBrowsers::Lookup browsers)
    : setup_(setup), browsers_(std::move(browsers)), gate_(std::move(setup)) {}

LiveBridgeService::~LiveBridgeService() {
  if (session_) session_->setFinished(nullptr);
}

Awaitable<Json> LiveBridgeService::run(std::string op, Json args, Emit emit) {
  if (op == "browsers.installed") co_return InstalledBrowsers::read(browsers_);
  gate_.check();
  if (op == "bridge.listen") co_return co_await listen(std::move(emit));
  if (op == "bridge.send") {
    if (!session_) throw HelperFailure("not_found", "That browser connection is not open.");
    auto session = session_;
    co_return co_await session->send(std::move(args));
  }
  if (op == "bridge.close") {
    std::string conn = Dictionary(args).string("conn", std::nullopt, 16);
    co_return session_ ? session_->close(conn) : Json{{"closed", false}};
  }
  if (op == "bridge.stop") {
    if (session_) session_->end("stop");
    co_return Json{{"stopped", true}};
  }
  throw HelperFailure("not_supported", "That Mac helper operation is not supported.");
}

Awaitable<Json> LiveBridgeService::listen(Emit emit) {
  if (session_) throw HelperFailure("busy", "The browser bridge is already listening.");
  auto place = setup_.socketPath();
  if (!place) throw HelperFailure("bridge_failed", "The browser bridge has no socket path short enough.");
  auto socket = BridgeSocket::open(place->path, place->ownsFolder);
  auto main = co_await asio::this_coro::executor;
  auto session = BridgeSession::make(setup_, std::move(socket), emit, main);
  session_ = session;

  auto waiter = std::make_shared<Waiter>(main);
  std::weak_ptr<BridgeSession> weak = session;
  session->setFinished([this, weak, waiter](Json answer) {
    if (session_ == weak.lock()) session_.reset();
    waiter->answer = std::move(answer);
    waiter->wake.cancel();
  });
  session->start();
  emit(Json{{"kind", "listening"}});

  // Wakes when the session ends, or when this request's task is cancelled (its cancellation
  // reaches the timer's wait); the cancelled request ends its session itself.
  std::error_code woken;
  co_await waiter->wake.async_wait(asio::redirect_error(asio::use_awaitable, woken));
  if (!waiter->answer) session->end("cancelled");
  co_return waiter->answer.value_or(Json{{"ended", "cancelled"}});
}

void LiveBridgeService::inputClosed() {
  if (session_) session_->end("input_closed");
}

}  // namespace vantle::bridge
