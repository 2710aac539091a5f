/*
 * Reads a body's kind from its JSON scan and builds the two JSON bodies the host writes itself.
 * The text overloads scan first and then hand over to those taking a finished scan, so both routes
 * decide alike. Both replies leave through serialise, and nothing is kept between calls.
 */
#include "host_core/host_messages.h"

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "host_core/json_scan.h"

namespace vantle::HostMessages {

namespace {

using nlohmann::json;

// Serialises with sorted keys and "/" escaped; "/" occurs only inside strings, so escaping every
// one in the text is exact.
std::string serialise(const json& value) {
  // With replace, invalid UTF-8 in a string becomes U+FFFD; the default handler would throw.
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
  return kind(JsonScan::scan(body, kMaxJsonDepth));
}

std::optional<std::string> kind(const std::optional<JsonScan::TopLevel>& checked) {
  if (!checked || !checked->isObject) return std::nullopt;
  return checked->t;
}

std::optional<std::string> tooLarge(std::string_view body) {
  return tooLarge(JsonScan::scan(body, kMaxJsonDepth));
}

std::optional<std::string> tooLarge(const std::optional<JsonScan::TopLevel>& checked) {
  // A failed scan has no kind, and an empty optional never equals "req", so checked is
  // dereferenced only when it holds a value.
  if (kind(checked) != "req" || !checked->id) return std::nullopt;
  // The scan keeps the id as raw text; parsing it makes 7 go back as 7, not "7". With exceptions
  // off, a failed parse yields a discarded value, which is_number() rejects.
  const json id = json::parse(*checked->id, nullptr, false);
  if (!id.is_number()) return std::nullopt;
  json answer = {
      {"error", {{"code", "too_large"}, {"message", "That request is larger than the browser accepts."}}},
      {"id", id},
      {"ok", false},
      {"t", "res"},
  };
  return serialise(answer);
}

std::string hello(std::string_view origin, std::string_view bundleId, std::string_view teamId,
                  std::int32_t pid) {
  json body = {
      {"origin", std::string(origin)},
      {"parent", {{"bundleId", std::string(bundleId)}, {"pid", pid}, {"teamId", std::string(teamId)}}},
      {"t", "host"},
      {"v", 1},
  };
  return serialise(body);
}

}  // namespace vantle::HostMessages
