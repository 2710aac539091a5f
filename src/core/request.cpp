#include "core/request.h"

#include "core/helper_failure.h"
#include "core/line_framer.h"
#include "core/relayed_args.h"
#include "core/schema.h"

namespace vantle {
namespace {

// The id a failure answer goes to, given the parsed object.
std::string idOf(const Json& object) {
  auto it = object.find("id");
  if (it == object.end() || !it->is_string()) return {};
  const auto& id = it->get_ref<const std::string&>();
  return id.size() <= Request::kMaxIdBytes ? id : std::string();
}

}  // namespace

std::optional<Request> Request::tryDecode(std::string_view line, std::string& identity,
                                          HelperFailure& refusal) {
  identity.clear();
  const auto refuse = [&]() -> std::optional<Request> {
    refusal = HelperFailure::badInput();
    return std::nullopt;
  };
  if (line.size() > LineFramer::kMaxLine) return refuse();
  // A frame for a browser is relayed as text when the line is certainly accepted; every other
  // line is parsed whole below.
  static const std::string kSend = "bridge.send";
  if (!RequestSchema::hasStage(kSend)) {
    if (auto send = RelayedArgs::acceptSendLine(line)) {
      identity = send->id;
      return Request(std::move(send->id), kSend, std::move(send->args));
    }
  }
  std::optional<Json> parsed;
  if (line.size() >= RelayedArgs::kWorthFrom) parsed = RelayedArgs::parseSendLine(line);
  if (!parsed) parsed = parseJson(line);
  if (!parsed || !parsed->is_object()) return refuse();
  Json& object = *parsed;
  identity = idOf(object);

  if (object.size() != 3 || !object.contains("id") || !object.contains("op") || !object.contains("args")) {
    return refuse();
  }
  Json& id = object["id"];
  if (!id.is_string() || id.get_ref<const std::string&>().empty() ||
      id.get_ref<const std::string&>().size() > kMaxIdBytes) {
    return refuse();
  }
  Json& op = object["op"];
  if (!op.is_string() || op.get_ref<const std::string&>().size() > kMaxOpBytes) return refuse();
  Json& args = object["args"];
  if (!args.is_object()) return refuse();
  if (!RequestSchema::knows(op.get_ref<const std::string&>())) return refuse();

  try {
    RequestSchema::validate(op.get_ref<const std::string&>(), args);
  } catch (const HelperFailure& failure) {
    refusal = failure;
    return std::nullopt;
  }
  return Request(std::move(id.get_ref<std::string&>()), std::move(op.get_ref<std::string&>()),
                 std::move(args));
}

}  // namespace vantle
