#include "bridge/bridge_operations.h"

#include <string>

#include "core/relayed_args.h"
#include "core/shapes.h"

namespace vantle {
namespace {

using namespace shapes;

// A "bridge.send" line that is certainly accepted is read in one pass, its frame kept as text.
std::optional<PreDecoded> preDecodeSend(std::string_view line) {
  auto send = RelayedArgs::acceptSendLine(line);
  if (!send) return std::nullopt;
  return PreDecoded{std::move(send->id), std::move(send->args)};
}

// Any other long "bridge.send" line keeps its frame's args as text too.
std::optional<Json> preParseSend(std::string_view line) {
  if (line.size() < RelayedArgs::kWorthFrom) return std::nullopt;
  return RelayedArgs::parseSendLine(line);
}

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

// Every bridge operation goes to the bridge's one entry, which applies its caller gate.
Operation bridgeOperation(std::string_view op, Field shape, BridgeService* bridge) {
  return jsonOperation(op, std::move(shape), [bridge, op](Json args, Emit emit) {
    return bridge->run(std::string(op), std::move(args), std::move(emit));
  });
}

}  // namespace

std::vector<Operation> bridgeOperations(BridgeService& bridge) {
  std::vector<Operation> rows;
  rows.push_back(bridgeOperation("bridge.listen", none(), &bridge));
  Operation send =
      bridgeOperation("bridge.send", map({{"conn", text(2, 16)}, {"frame", frame()}}, {"conn", "frame"}), &bridge);
  send.preDecode = preDecodeSend;
  send.preParse = preParseSend;
  rows.push_back(std::move(send));
  rows.push_back(bridgeOperation("bridge.close", map({{"conn", text(2, 16)}}, {"conn"}), &bridge));
  rows.push_back(bridgeOperation("bridge.stop", none(), &bridge));
  rows.push_back(bridgeOperation("browsers.installed", none(), &bridge));
  return rows;
}

}  // namespace vantle
