#include "bridge/bridge_session.h"

#include <unistd.h>

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/dispatch.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <system_error>

#include "base/dumped_form.h"
#include "bridge/bridge_policy.h"
#include "core/helper_failure.h"
#include "host_core/native_frames.h"

namespace vantle::bridge {
namespace {

const HelperFailure kNotOpen{"not_found", "That browser connection is not open."};
const HelperFailure kClosed{"not_found", "That browser connection closed."};
const HelperFailure kTooLarge{"too_large", "That request is larger than the browser accepts."};

// Writes a frame on the connection (at the end of the turn, or on its write queue when the socket
// is full); the awaiting request resumes with whether every byte was written: there and then when
// the main thread wrote it, through its own executor when the write queue did. (A named
// initiation: GCC 12 miscounts the captures of a lambda initiation inside a coroutine.)
struct WriteFrame {
  template <class Handler>
  void operator()(Handler handler, std::shared_ptr<BridgeConnection> connection, std::string body) const {
    auto waiting = std::make_shared<Handler>(std::move(handler));
    auto resume = asio::get_associated_executor(*waiting);
    connection->write(std::move(body), [waiting, resume](bool written) {
      asio::dispatch(resume, [waiting, written] { (*waiting)(written); });
    });
  }
};

}  // namespace

std::shared_ptr<BridgeSession> BridgeSession::make(BridgeSetup setup, std::shared_ptr<BridgeSocket> socket,
                                                   Emit emit, asio::any_io_executor main) {
  return std::shared_ptr<BridgeSession>(
      new BridgeSession(std::move(setup), std::move(socket), std::move(emit), std::move(main)));
}

BridgeSession::BridgeSession(BridgeSetup setup, std::shared_ptr<BridgeSocket> socket, Emit emit,
                             asio::any_io_executor main)
    : setup_(std::move(setup)),
      socket_(std::move(socket)),
      emit_(std::move(emit)),
      main_(std::move(main)),
      refusedQueue_(runtime::SerialQueue::make("ai.vantle.helper.bridge.refused")) {}

BridgeSession::~BridgeSession() {
  refusedQueue_->release();
}

void BridgeSession::start() {
  std::weak_ptr<BridgeSession> weak = weak_from_this();
  // Runs on the accept queue: the signature check may take time, so it stays off the main thread.
  socket_->start([weak, isHost = setup_.isHost, main = main_](int fd) {
    bool host = isHost(fd);
    asio::post(main, [weak, fd, host] {
      if (auto session = weak.lock()) {
        session->accepted(fd, host);
      } else {
        ::close(fd);
      }
    });
  });
}

void BridgeSession::accepted(int fd, bool host) {
  if (ended_) {
    ::close(fd);
    return;
  }
  if (!host) {
    hangUp(fd, "its client is not Vantle's signed browser host");
    return;
  }
  if (connections_.size() >= BridgePolicy::connectionsMax) {
    hangUp(fd, "it has as many connections as it takes");
    return;
  }
  std::string id = "c" + std::to_string(++count_);
  std::weak_ptr<BridgeSession> weak = weak_from_this();
  auto connection = BridgeConnection::make(fd, id, main_, [weak, id](BridgeConnection::Item item) {
    if (auto session = weak.lock()) session->receive(id, std::move(item));
  });
  connections_[id] = connection;
  connection->start(setup_.helloWithin);
}

void BridgeSession::receive(const std::string& id, BridgeConnection::Item item) {
  if (ended_ || !connections_.contains(id)) return;
  if (auto* end = std::get_if<BridgeConnection::End>(&item)) {
    connectionEnded(id, *end);
    return;
  }
  auto& frame = std::get<BridgeFrames::Parsed>(item);
  if (!open_.contains(id)) {
    firstFrame(id, frame);
    return;
  }
  if (!frame.kind) return;
  const auto& kind = *frame.kind;
  if (kind == "hello" || kind == "res" || kind == "evt") {
    Json event = Json::object();  // the frame's text is moved, not copied
    event["kind"] = "frame";
    event["conn"] = id;
    event["frame"] = std::move(frame.raw);
    emit_(std::move(event));
  }
}

void BridgeSession::connectionEnded(const std::string& id, BridgeConnection::End end) {
  connections_.erase(id);
  if (open_.erase(id) > 0) {
    emit_(Json{{"kind", "close"}, {"conn", id}, {"reason", "host"}});
  } else if (end == BridgeConnection::End::noHello) {
    refuse("its client sent no hello", std::nullopt);
  }
}

void BridgeSession::firstFrame(const std::string& id, const BridgeFrames::Parsed& frame) {
  // The connection reads its first usable frame as an object.
  auto checked = BridgeFrames::hostHello(frame.object.value_or(Json::object()));
  if (auto* refusal = std::get_if<BridgeFrames::Refusal>(&checked)) {
    auto connection = connections_[id];
    connections_.erase(id);
    connection->shutDown();
    refuse(refusal->reason, std::nullopt);
    return;
  }
  auto& hello = std::get<BridgeFrames::Hello>(checked);
  open_.insert(id);
  emit_(Json{{"kind", "open"}, {"conn", id}, {"origin", hello.origin}, {"parent", hello.parent}});
}

void BridgeSession::end(const std::string& reason) {
  if (ended_) return;
  ended_ = true;
  for (auto& [id, connection] : connections_) {
    if (open_.contains(id)) emit_(Json{{"kind", "close"}, {"conn", id}, {"reason", "stopped"}});
    connection->shutDown();
  }
  connections_.clear();
  open_.clear();
  for (auto& [key, client] : held_) client->cancel();
  held_.clear();
  socket_->stop();
  if (finished_) {
    auto finished = std::exchange(finished_, nullptr);
    finished(Json{{"ended", reason}});
  }
}

Awaitable<Json> BridgeSession::send(std::string conn, Json frame) {
  auto self = shared_from_this();  // the session outlives the write even if it ends meanwhile
  auto found = connections_.find(conn);
  if (ended_ || !open_.contains(conn) || found == connections_.end() ||
      !(frame.is_object() || isRawJson(frame))) {
    throw kNotOpen;
  }
  // Written once, for both the size check and the socket; a frame or args kept as text go in
  // as they are.
  std::string text;
  try {
    text = isRawJson(frame) ? std::string(rawJsonBytes(frame)) : dumpSplicing(frame);  // "/" unescaped
  } catch (const Json::exception&) {
    throw HelperFailure::badInput();
  }
  if (text.size() > BridgePolicy::sendMax) throw kTooLarge;
  bool written = co_await asio::async_initiate<decltype(asio::use_awaitable), void(bool)>(
      WriteFrame{}, asio::use_awaitable, found->second, std::move(text));
  if (!written) throw kClosed;
  Json::object_t sent;  // member by member: an initializer list builds a pair array first
  sent.emplace("sent", true);
  co_return Json(std::move(sent));
}

Json BridgeSession::close(const std::string& conn) {
  auto found = connections_.find(conn);
  if (ended_ || found == connections_.end()) return Json{{"closed", false}};
  auto connection = found->second;
  connections_.erase(found);
  if (open_.erase(conn) > 0) emit_(Json{{"kind", "close"}, {"conn", conn}, {"reason", "app"}});
  connection->shutDown();
  return Json{{"closed", true}};
}

void BridgeSession::hangUp(int fd, const std::string& reason) {
  std::optional<pid_t> peer = setup_.peer ? setup_.peer(fd) : std::nullopt;
  if (held_.size() >= BridgePolicy::refusedHeldMax) {
    ::close(fd);
    refuse(reason, peer);
    return;
  }
  std::uint64_t key = ++heldCount_;
  std::weak_ptr<BridgeSession> weak = weak_from_this();
  auto main = main_;
  try {
    held_[key] = RefusedClient::make(fd, setup_.helloWithin, refusedQueue_, [weak, key, main] {
      asio::post(main, [weak, key] {
        if (auto session = weak.lock()) session->held_.erase(key);
      });
    });
  } catch (const std::system_error&) {
    ::close(fd);  // no thread to hold it open on: hung up at once
  }
  refuse(reason, peer);
}

void BridgeSession::refuse(const std::string& reason, std::optional<pid_t> peer) {
  if (peer) {
    if (refusedPeers_.size() >= BridgePolicy::refusedPeersMax) refusedPeers_.clear();
    if (!refusedPeers_.insert(std::to_string(*peer) + " " + reason).second) return;
  }
  setup_.log("refused a connection: " + reason);
  emit_(Json{{"kind", "refused"}, {"reason", reason}});
}

}  // namespace vantle::bridge
