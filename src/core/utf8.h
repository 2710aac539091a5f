// Reading UTF-8 one code point at a time, and the Unicode classes of a code point.
#pragma once

#include <cstddef>
#include <string_view>

namespace vantle {

// The code point that starts at byte `at` of `text`, moving `at` past it. An ill-formed sequence
// gives -1 and moves `at` past its longest well-formed prefix (at least one byte). `at` must be
// before the end.
int nextCodePoint(std::string_view text, std::size_t& at);

// The code point that ends at byte `at` of `text`, not reading before `start`, moving `at` to its
// first byte. An ill-formed sequence gives -1 and moves `at` back one byte. `at` must be after `start`.
int previousCodePoint(std::string_view text, std::size_t start, std::size_t& at);

// Whether `c` is a letter, mark or digit (general category L*, M*, N*).
bool isLetterMarkOrNumber(char32_t c);
// Whether `c` has the White_Space property.
bool isWhiteSpace(char32_t c);
// Whether `c` is upper case or title case.
bool isUpperOrTitle(char32_t c);
// Whether `c` is a control or format character (general category Cc or Cf).
bool isControlOrFormat(char32_t c);

}  // namespace vantle
