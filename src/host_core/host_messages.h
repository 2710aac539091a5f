// The host's side of the bridge protocol: reading a frame's kind, the answer to a request too
// large for the browser, and the host hello. Pure functions, safe for concurrent use, free of
// Asio so the fuzzers can build them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host_core/json_scan.h"

namespace vantle::HostMessages {

// The string value of "t" in a body that is one JSON object, else none. A body that is not
// valid JSON (invalid UTF-8 included) or nests deeper than kMaxJsonDepth has no kind.
std::optional<std::string> kind(std::string_view body);
// The "too_large" answer to a "req" body whose "id" is a number (not a boolean), else none.
std::optional<std::string> tooLarge(std::string_view body);

// The same two from the body's check, once it has run (JsonScan::Stream checks a body as it
// arrives), so a body is checked once for both.
std::optional<std::string> kind(const std::optional<JsonScan::TopLevel>& checked);
std::optional<std::string> tooLarge(const std::optional<JsonScan::TopLevel>& checked);

// The host hello body: {"origin", "parent": {"bundleId", "pid", "teamId"}, "t": "host", "v": 1},
// sorted keys, "/" written as "\/".
std::string hello(std::string_view origin, std::string_view bundleId, std::string_view teamId,
                  std::int32_t pid);

}  // namespace vantle::HostMessages
