#include "host_core/host_messages.h"

#include <nlohmann/json.hpp>

#include "core/json.h"

namespace vantle::HostMessages {

namespace {

using nlohmann::json;

// Walks a body once without building it, remembering the top-level "t" and "id" (the last
// occurrence wins, as when the object is built). Stops at the first syntax error, invalid
// UTF-8 or nesting deeper than kMaxJsonDepth.
class TopLevelScan : public nlohmann::json_sax<json> {
 public:
  bool isObject = false;
  std::optional<std::string> t;
  std::optional<json> id;  // present only when the last "id" was a number

  bool null() override { return value(json()); }
  bool boolean(bool v) override { return value(json(v)); }
  bool number_integer(number_integer_t v) override { return value(json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return value(json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return value(json(v)); }
  bool string(string_t& v) override { return value(json(v)); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override {
    if (depth_ == 0) isObject = true;
    return open();
  }
  bool key(string_t& k) override {
    if (depth_ == 1) key_ = k;
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  bool open() {
    if (depth_ == 1) scalarAtTop(std::nullopt);
    return ++depth_ <= kMaxJsonDepth;
  }
  bool close() {
    --depth_;
    return true;
  }
  bool value(const json& v) {
    if (depth_ == 1) scalarAtTop(v);
    return true;
  }
  // A member of the top-level object ends: a scalar, or a nested value (none here).
  void scalarAtTop(const std::optional<json>& v) {
    if (!isObject) return;
    if (key_ == "t") t = (v && v->is_string()) ? std::optional(v->get<std::string>()) : std::nullopt;
    if (key_ == "id") id = (v && v->is_number()) ? v : std::nullopt;
  }

  int depth_ = 0;
  std::string key_;
};

std::optional<TopLevelScan> scan(std::string_view body) {
  TopLevelScan sax;
  if (!json::sax_parse(body.begin(), body.end(), &sax, nlohmann::detail::input_format_t::json, true)) {
    return std::nullopt;
  }
  if (!sax.isObject) return std::nullopt;
  return sax;
}

// Serialises with sorted keys and "/" escaped; "/" occurs only inside strings, so escaping every
// one in the text is exact.
std::string serialise(const json& value) {
  const std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    if (c == '/') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

std::optional<std::string> kind(std::string_view body) {
  auto found = scan(body);
  if (!found) return std::nullopt;
  return found->t;
}

std::optional<std::string> tooLarge(std::string_view body) {
  auto found = scan(body);
  if (!found || found->t != "req" || !found->id) return std::nullopt;
  json answer = {
      {"error", {{"code", "too_large"}, {"message", "That request is larger than the browser accepts."}}},
      {"id", *found->id},
      {"ok", false},
      {"t", "res"},
  };
  return serialise(answer);
}

std::string hello(std::string_view origin, std::string_view bundleId, std::string_view teamId, std::int32_t pid) {
  json body = {
      {"origin", std::string(origin)},
      {"parent", {{"bundleId", std::string(bundleId)}, {"pid", pid}, {"teamId", std::string(teamId)}}},
      {"t", "host"},
      {"v", 1},
  };
  return serialise(body);
}

}  // namespace vantle::HostMessages
