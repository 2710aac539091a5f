// One listening period of the browser bridge, from "bridge.listen" until it ends: owns the
// socket, admits or refuses each client, numbers the admitted connections "c1", "c2", ...,
// checks each one's host hello, reports everything as events of the listening request, passes
// the extension's frames on unparsed, and ends once, closing everything it holds.
// Every member runs on the main thread.
#pragma once

#include <sys/types.h>

#include <asio/any_io_executor.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "base/json.h"
#include "bridge/bridge_connection.h"
#include "bridge/bridge_setup.h"
#include "bridge/bridge_socket.h"
#include "bridge/refused_client.h"
#include "core/operation_backend.h"
#include "runtime/serial_queue.h"

namespace vantle::bridge {

class BridgeSession : public std::enable_shared_from_this<BridgeSession> {
 public:
  using Finished = std::function<void(Json answer)>;

  // `main` is the main thread's executor: admissions and connection items arrive there.
  static std::shared_ptr<BridgeSession> make(BridgeSetup setup, std::shared_ptr<BridgeSocket> socket,
                                             Emit emit, asio::any_io_executor main);
  ~BridgeSession();

  // Receives {"ended": reason} from the first `end`.
  void setFinished(Finished finished) { finished_ = std::move(finished); }

  // Starts accepting; each client's signature is checked on the accept queue.
  void start();

  // Ends the session: "close" events for the open connections (in ascending id text order),
  // every socket shut down, refused clients closed, the listening socket stopped, then the
  // answer. Only the first call acts.
  void end(const std::string& reason);

  // "bridge.send": writes `frame` (an object, or a RawJSON of its text) to the open connection
  // `conn`; {"sent": true}. Throws HelperFailure ("bad_input", "not_found", "too_large").
  Awaitable<Json> send(std::string conn, Json frame);

  // "bridge.close": {"closed": true} when the session held that connection.
  Json close(const std::string& conn);

  // Refuses an accepted descriptor that gets no connection: held and drained (at most 16 at
  // once, then closed at once), and reported.
  void hangUp(int fd, const std::string& reason);

  // Logs and reports one refusal, once per known peer process and reason.
  void refuse(const std::string& reason, std::optional<pid_t> peer);

 private:
  BridgeSession(BridgeSetup setup, std::shared_ptr<BridgeSocket> socket, Emit emit,
                asio::any_io_executor main);
  void accepted(int fd, bool host);
  void receive(const std::string& id, BridgeConnection::Item item);
  void connectionEnded(const std::string& id, BridgeConnection::End end);
  void firstFrame(const std::string& id, const BridgeFrames::Parsed& frame);

  BridgeSetup setup_;
  std::shared_ptr<BridgeSocket> socket_;
  Emit emit_;
  asio::any_io_executor main_;
  Finished finished_;
  std::map<std::string, std::shared_ptr<BridgeConnection>> connections_;  // ordered by id text
  std::set<std::string> open_;
  std::uint64_t count_ = 0;
  bool ended_ = false;
  std::map<std::uint64_t, std::shared_ptr<RefusedClient>> held_;
  std::uint64_t heldCount_ = 0;
  std::set<std::string> refusedPeers_;
  std::shared_ptr<runtime::SerialQueue> refusedQueue_;
};

}  // namespace vantle::bridge
