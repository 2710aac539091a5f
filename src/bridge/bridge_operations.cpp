/*
 * Builds the rows that expose the bridge service as named operations. A row with arguments pairs
 * their shape with a call into the service, and the send row adds two hooks for reading its own
 * lines. The rows hold a plain pointer to the service, so it must outlive them and the calls they
 * make.
 */
#include "bridge/bridge_operations.h"

#include <string>

#include "bridge/relayed_args.h"
#include "core/shapes.h"

namespace vantle {
namespace {

using namespace shapes;

Field frame() {
  return map(
      {
          {"t", Field::oneOf({"req"})},
          {"id", integer(0, 9'007'199'254'740'991.0)},
          {"op", text(1, 64)},
          {"args", Field::json(1'000'000)},
      },
      {"t", "id", "op", "args"});
}

// The "bridge.send" row: its frame is moved, not copied, from the arguments to the bridge. The
// row reads what lines it can itself (bridge/relayed_args.h).
Operation sendOperation(BridgeService* bridge) {
  Decode decode = [bridge](Json args) -> OperationCall {
    BridgeSend send{args.at("conn").get<std::string>(), std::move(args.at("frame"))};
    // The lambda is mutable so that the frame can be moved out of it, which leaves the call good
    // for one run only.
    return [bridge, send = std::move(send)](Emit) mutable { return bridge->send(std::move(send)); };
  };
  Operation row{"bridge.send",
                shapeOnce([] { return map({{"conn", text(2, 16)}, {"frame", frame()}}, {"conn", "frame"}); }),
                std::move(decode)};
  row.preDecode = RelayedArgs::acceptSendLine;
  row.preParse = RelayedArgs::parseLongSendLine;
  return row;
}

}  // namespace

std::vector<Operation> bridgeOperations(BridgeService& bridge) {
  BridgeService* service = &bridge;
  std::vector<Operation> rows;
  rows.push_back(
      plainOperation("bridge.listen", [service](Emit emit) { return service->listen(std::move(emit)); }));
  rows.push_back(sendOperation(service));
  rows.push_back(typedOperation(
      "bridge.close", [] { return map({{"conn", text(2, 16)}}, {"conn"}); },
      [](const Json& args) { return args.at("conn").get<std::string>(); },
      [service](std::string conn, Emit) { return service->close(std::move(conn)); }));
  rows.push_back(plainOperation("bridge.stop", [service](Emit) { return service->stop(); }));
  rows.push_back(plainOperation("browsers.installed", [service](Emit) { return service->installed(); }));
  return rows;
}

}  // namespace vantle
