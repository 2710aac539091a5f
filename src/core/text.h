// Shared text rules: character counting, folding, name and handle matching, browser ids.
// All functions are pure and safe for concurrent use; none fails. Strings are UTF-8.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dates.h"  // timestamp()

namespace vantle {

// Number of user-perceived characters (extended grapheme clusters).
std::size_t characterCount(std::string_view text);

// The first `count` user-perceived characters of `text` (all of it when shorter).
std::string_view firstCharacters(std::string_view text, std::size_t count);

// The user-perceived characters of a text in order, each as its UTF-16 code units, one at a
// time, so that a long text can be walked in steps. Reads the text in place: it must outlive
// the walk. A text whose characters cannot be told has none.
class Utf16Characters {
 public:
  explicit Utf16Characters(std::string_view text);
  ~Utf16Characters();
  Utf16Characters(const Utf16Characters&) = delete;
  Utf16Characters& operator=(const Utf16Characters&) = delete;

  // The next character; nothing after the last.
  std::optional<std::u16string> next();

 private:
  struct Walk;
  std::string_view text_;
  std::unique_ptr<Walk> walk_;
};

// Case- and diacritic-insensitive form: marks removed, case folded (full folding, so "ß" and
// "ss" agree). Two names are equal regardless of case and accents when their folded forms are.
std::string folded(std::string_view text);
// `folded(text)`, made in `text`'s own room when it is plain ASCII, so a long text is not copied.
std::string foldedInPlace(std::string text);

// True when the query's words occur, in order and next to one another, among the name's words.
// Words are runs of letters, marks and digits of the folded texts; a query without words is false.
bool nameMatches(std::string_view name, std::string_view query);

// The canonical form of an e-mail address (trimmed, lower case) or phone number ("+" and digits,
// ten-digit numbers taken as North American, short codes of 3 to 6 digits kept), or nothing.
std::optional<std::string> normalizedHandle(std::string_view text);

// Unicode lower-casing (root locale, full mappings).
std::string lowercased(std::string_view text);

// Whether a bundle identifier belongs to a known web browser (exact, case-sensitive).
bool isBrowserBundleId(std::string_view bundleId);

}  // namespace vantle
