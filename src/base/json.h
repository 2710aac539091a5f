// JSON values as the helper holds them, and the one parser every outside input goes through.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantle {

// Objects are std::map-backed, so keys iterate in ascending byte order: the wire's sorted keys.
using Json = nlohmann::json;

// Deepest nesting of arrays and objects accepted from outside (requests, frames). Deeper input
// is refused before it is parsed, so no recursive walk (copy, write, destroy) can overflow the stack.
inline constexpr int kMaxJsonDepth = 512;

// True when `text`, read as JSON, never nests arrays and objects deeper than `maxDepth`.
// Looks only at brackets outside strings; says nothing about validity. Never fails.
bool nestingWithin(std::string_view text, int maxDepth = kMaxJsonDepth);

// The length of `value.dump()` (no indentation, UTF-8 kept, strict), counted without writing the
// text; nothing when dump() would fail (a string that is not valid UTF-8). Floating-point
// numbers are written one by one to be counted, as their shortest form is the library's own.
std::optional<std::size_t> dumpedSize(const Json& value);

// Parses one complete JSON text (surrounding white space allowed). Returns nothing when the text
// is not valid JSON (a raw NUL byte included), holds invalid UTF-8, a number out of double range,
// or nests deeper than kMaxJsonDepth. Safe for concurrent use.
std::optional<Json> parseJson(std::string_view text);

// The checks parseJson makes before it parses: no raw NUL byte, nesting within kMaxJsonDepth.
bool withinJsonBounds(std::string_view text);

// Reads `text` as parseJson does, handing its parts to `handler` (the library's SAX interface,
// see Json::sax_parse) instead of building a value, for a reader that keeps only what it derives.
// False wherever parseJson gives nothing, or when the handler stops the parse; the handler may
// then have seen part of the text.
template <class Handler>
bool parseJsonSax(std::string_view text, Handler& handler) {
  return withinJsonBounds(text) &&
         Json::sax_parse(text.begin(), text.end(), &handler, Json::input_format_t::json, /*strict=*/true);
}

// RawJSON: already-serialised JSON text carried inside a Json value (as a binary value with a
// private subtype) and written into an output line unchanged. Only the wire writer reads it.
Json rawJson(std::string_view bytes);
Json rawJson(std::vector<std::uint8_t> bytes);  // the same, taking the bytes
bool isRawJson(const Json& value);
std::string_view rawJsonBytes(const Json& value);  // REQUIRES: isRawJson(value)

}  // namespace vantle
