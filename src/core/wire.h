// Output lines: one JSON object per line, keys sorted, "/" escaped, raw frames spliced unparsed.
#pragma once

#include <exception>
#include <string>

#include "base/json.h"
#include "core/helper_failure.h"

namespace vantle::Wire {

// The bytes of one output line, with its final line feed. Keys are written in ascending byte
// order at every depth, "/" as "\/", control characters escaped, other text as UTF-8 (invalid
// UTF-8 becomes U+FFFD). A RawJSON under "event"."frame", as "result" or as a member of
// "result" is written unchanged. Throws when the value cannot be written: a RawJSON elsewhere
// or holding a line break (HelperFailure "helper_failed" "The Mac helper could not write a
// frame."), a non-finite number, or nesting deeper than kMaxJsonDepth. Safe for concurrent use.
std::string encode(const Json& answer);

// Appends `value` to `out` as encode writes it at nesting `depth` of a line (the top-level map
// is at 0), with no line feed and no RawJSON, so a large answer can be written ahead on a worker
// thread and handed over as a RawJSON result member. Throws as encode does. Safe for concurrent use.
void appendValue(std::string& out, const Json& value, int depth);

// The failure-line map {"id", "ok": false, "error": {"code", "message"}} for any error: a
// HelperFailure keeps its code and message, anything else is "helper_failed".
Json failure(const std::string& id, std::exception_ptr error);
Json failure(const std::string& id, const HelperFailure& error);

}  // namespace vantle::Wire
