// JSON text already in the form Json::dump() writes: the check that lets a value the helper only
// relays stay text (a RawJSON) instead of being parsed and written again, and the writer that
// puts such text back in place.
#pragma once

#include <string>
#include <string_view>

#include "base/json.h"

namespace vantle {

// True when `text` is one JSON object written exactly as dump() writes the object it denotes: no
// white space, keys in ascending byte order without repeats or escapes, strings of valid UTF-8
// whose only escapes are dump()'s short ones, integers only (no "-0", none out of 64-bit range),
// nesting at most `maxDepth` deep (the object itself counts 1). False for some texts that are in
// that form (a "\u" escape, a number with a fraction), never true for one that is not. Pure.
bool isDumpedObject(std::string_view text, int maxDepth);

// value.dump() (no indentation, UTF-8 kept, strict: throws Json::exception on invalid UTF-8), with
// each RawJSON member of an object written as its text. RawJSON elsewhere is not supported.
std::string dumpSplicing(const Json& value);

}  // namespace vantle
