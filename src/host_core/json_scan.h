// A single-pass check of a frame body: is it one valid JSON text (RFC 8259, UTF-8 validated,
// nesting within kMaxJsonDepth), and what are its top-level "t" and "id"? Builds nothing, so a
// multi-megabyte body is checked at memory speed. Pure; safe for concurrent use.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantle::JsonScan {

struct TopLevel {
  bool isObject = false;
  std::optional<std::string> t;   // the last top-level "t" when it is a string, decoded
  std::optional<std::string> id;  // the last top-level "id" when it is a number, as written
};

// None when `text` is not exactly one valid JSON value (surrounding white space allowed), holds
// invalid UTF-8 or a lone surrogate escape, has a number out of double range, or nests deeper
// than `maxDepth` arrays and objects.
std::optional<TopLevel> scan(std::string_view text, int maxDepth);

}  // namespace vantle::JsonScan
