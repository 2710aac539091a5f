#include "core/request.h"

#include "core/helper_failure.h"
#include "core/line_framer.h"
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

Request Request::decode(std::string_view line, std::string* identity) {
  if (identity) identity->clear();
  if (line.size() > LineFramer::kMaxLine) throw HelperFailure::badInput();
  auto parsed = parseJson(line);
  if (!parsed || !parsed->is_object()) throw HelperFailure::badInput();
  Json& object = *parsed;
  if (identity) *identity = idOf(object);

  if (object.size() != 3 || !object.contains("id") || !object.contains("op") || !object.contains("args")) {
    throw HelperFailure::badInput();
  }
  Json& id = object["id"];
  if (!id.is_string() || id.get_ref<const std::string&>().empty() ||
      id.get_ref<const std::string&>().size() > kMaxIdBytes) {
    throw HelperFailure::badInput();
  }
  Json& op = object["op"];
  if (!op.is_string() || op.get_ref<const std::string&>().size() > kMaxOpBytes) throw HelperFailure::badInput();
  Json& args = object["args"];
  if (!args.is_object()) throw HelperFailure::badInput();

  RequestSchema::validate(op.get_ref<const std::string&>(), args);
  return Request(std::move(id.get_ref<std::string&>()), std::move(op.get_ref<std::string&>()), std::move(args));
}

std::string Request::identity(std::string_view line) {
  if (line.size() > LineFramer::kMaxLine) return {};
  auto parsed = parseJson(line);
  if (!parsed || !parsed->is_object()) return {};
  return idOf(*parsed);
}

}  // namespace vantle
