/*
 * Turns a frame's bytes into text that fits on one output line, and judges a connection's opening
 * frame. The parse step scans the bytes, takes the kind from that scan and builds an object only
 * on request. The hello check works on such an object and returns either the origin and parent or
 * the first refusal it meets. Nothing is kept between calls.
 */
#include "bridge/bridge_frames.h"

#include <cmath>
#include <cstring>

#include "bridge/bridge_policy.h"
#include "host_core/browser_host_policy.h"
#include "host_core/json_scan.h"

namespace vantle::bridge::BridgeFrames {
namespace {

bool isNumber(const Json& value) {
  return value.is_number();
}  // JSON booleans are not numbers here

bool stringOfBytes(const Json& value, std::size_t least, std::size_t most) {
  if (!value.is_string()) return false;
  const auto& text = value.get_ref<const std::string&>();
  return text.size() >= least && text.size() <= most;
}

// The browser the host says it verified: exactly three keys, each within its bounds.
std::optional<Json> namedParent(const Json& hello) {
  auto found = hello.find("parent");
  if (found == hello.end() || !found->is_object() || found->size() != 3) return std::nullopt;
  const Json& parent = *found;
  // With the size fixed at three, finding these three keys also proves that there is no other key.
  if (!parent.contains("bundleId") || !parent.contains("teamId") || !parent.contains("pid"))
    return std::nullopt;
  if (!stringOfBytes(parent["bundleId"], 1, 255) || !stringOfBytes(parent["teamId"], 1, 20))
    return std::nullopt;
  const Json& pid = parent["pid"];
  if (!isNumber(pid)) return std::nullopt;
  double value = pid.get<double>();
  // Checked as a double before the cast, so 12.0 passes and becomes 12, while 12.5, -1 and
  // 2147483648 are refused.
  if (value != std::round(value) || value < 0 || value > 2147483647.0) return std::nullopt;
  return Json{{"bundleId", parent["bundleId"]},
              {"teamId", parent["teamId"]},
              {"pid", static_cast<std::int64_t>(value)}};
}

}  // namespace

std::optional<Parsed> parse(std::string_view data, bool withObject) {
  if (data.empty() || data.front() != '{' || std::memchr(data.data(), '\0', data.size())) return std::nullopt;
  auto scanned = JsonScan::scan(data, kMaxJsonDepth);
  if (!scanned || !scanned->isObject) return std::nullopt;
  Parsed parsed{std::move(scanned->t), std::nullopt, Json()};
  if (withObject) {
    parsed.object = parseJson(data);
    if (!parsed.object) return std::nullopt;
  }
  if (!std::memchr(data.data(), '\n', data.size()) && !std::memchr(data.data(), '\r', data.size())) {
    parsed.raw = rawJson(data);
  } else {
    std::string text;
    text.reserve(data.size());
    // The scan has already refused raw control characters inside strings, so these bytes stand
    // only between tokens and dropping them changes no value: a line break after a comma goes,
    // while an escaped \n inside a string is two other characters and stays.
    for (char c : data) {
      if (c != '\r' && c != '\n') text.push_back(c);
    }
    parsed.raw = rawJson(text);
  }
  return parsed;
}

std::variant<Hello, Refusal> hostHello(const Json& object) {
  auto t = object.find("t");
  if (t == object.end() || !t->is_string() || t->get_ref<const std::string&>() != "host") {
    return Refusal{"its client did not open with the host's hello"};
  }
  auto v = object.find("v");
  // Compared as a double, so 1.0 is accepted like 1, but the string "1" is not.
  if (v == object.end() || !isNumber(*v) || v->get<double>() != BridgePolicy::protocolVersion) {
    return Refusal{"its client speaks another version of the bridge protocol"};
  }
  auto origin = object.find("origin");
  if (origin == object.end() || !origin->is_string() ||
      !BrowserHostPolicy::allows(origin->get_ref<const std::string&>())) {
    return Refusal{"its client named an origin that is not the Vantle extension"};
  }
  auto parent = namedParent(object);
  if (!parent) return Refusal{"its client's hello does not name the browser it verified"};
  return Hello{origin->get<std::string>(), std::move(*parent)};
}

}  // namespace vantle::bridge::BridgeFrames
