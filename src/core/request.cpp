#include "core/request.h"

#include "core/helper_failure.h"
#include "core/line_framer.h"

namespace vantle {
namespace {

// The id a failure answer goes to, given the parsed object.
std::string idOf(const Json& object) {
  auto it = object.find("id");
  if (it == object.end() || !it->is_string()) return {};
  const auto& id = it->get_ref<const std::string&>();
  return id.size() <= Request::kMaxIdBytes ? id : std::string();
}

// The line parsed by the first row that reads it faster, else plainly.
std::optional<Json> parseLine(std::string_view line, const RequestSchema& schema) {
  for (const Operation* row : schema.preParsers()) {
    if (auto parsed = row->preParse(line)) return parsed;
  }
  return parseJson(line);
}

}  // namespace

std::optional<Request> Request::tryDecode(std::string_view line, const RequestSchema& schema,
                                          std::string& identity, HelperFailure& refusal) {
  try {
    return decodeLine(line, schema, identity, refusal);
  } catch (...) {
    // Not a refusal of the row's: this line fails alone, to the id read so far.
    refusal = HelperFailure::unfinished();
    return std::nullopt;
  }
}

std::optional<Request> Request::decodeLine(std::string_view line, const RequestSchema& schema,
                                           std::string& identity, HelperFailure& refusal) {
  identity.clear();
  const auto refuse = [&]() -> std::optional<Request> {
    refusal = HelperFailure::badInput();
    return std::nullopt;
  };
  const auto decode = [&](std::string id, const Operation& row, Json args) -> std::optional<Request> {
    try {
      OperationCall call = row.decode(std::move(args));
      return Request(std::move(id), row.name, std::move(call));
    } catch (const HelperFailure& failure) {
      refusal = failure;
      return std::nullopt;
    }
  };
  if (line.size() > LineFramer::kMaxLine) return refuse();

  // A row may read its own lines without the whole parse when it is sure of them.
  for (const Operation* row : schema.preDecoders()) {
    if (auto read = row->preDecode(line)) {
      identity = read->id;
      return decode(std::move(read->id), *row, std::move(read->args));
    }
  }

  std::optional<Json> parsed = parseLine(line, schema);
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
  const Operation* row = schema.find(op.get_ref<const std::string&>());
  if (row == nullptr) return refuse();

  try {
    row->shape().check(args);
  } catch (const HelperFailure& failure) {
    refusal = failure;
    return std::nullopt;
  }
  return decode(std::move(id.get_ref<std::string&>()), *row, std::move(args));
}

}  // namespace vantle
