// The text of a user-defaults file read as its settings: one JSON object.
#pragma once

#include <string_view>

#include "base/json.h"

namespace vantle::platform {

// The object the text holds; an empty object for anything else (not JSON, another JSON value,
// nesting deeper than the JSON reader takes). Pure.
Json parseDefaults(std::string_view text);

}  // namespace vantle::platform
