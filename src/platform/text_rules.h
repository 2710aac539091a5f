// Unicode rules for texts: user-perceived characters, folding, lower case and the classes of a
// character. They come from ICU, which only the locale module (lib/vantle/locale.so,
// platform/loadable_module.h) links: it is loaded on first use and exports `vantle_text_rules`
// (TextRulesFactory). Texts are UTF-8; ill-formed bytes read as U+FFFD.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vantle::platform {

// The user-perceived characters (extended grapheme clusters) of one text, in order. Reads the
// text in place: it must outlive the walk. One thread at a time.
class CharacterWalk {
 public:
  virtual ~CharacterWalk() = default;
  // The byte offset where the next character ends; nothing after the last.
  virtual std::optional<std::size_t> next() = 0;
};

// Classes of a code point, as bits.
enum CharacterClass : unsigned {
  kLetterMarkOrNumber = 1u << 0,  // general category L*, M* or N*
  kWhiteSpace = 1u << 1,          // the White_Space property
  kUpperOrTitle = 1u << 2,        // upper case or title case
  kControlOrFormat = 1u << 3,     // general category Cc or Cf
};

class TextRules {
 public:
  // The number of user-perceived characters of `utf8`; nothing when they cannot be told.
  virtual std::optional<std::size_t> characterCount(std::string_view utf8) const = 0;
  // The byte length of the first `count` characters of `utf8` (all of it when shorter); nothing
  // when they cannot be told.
  virtual std::optional<std::size_t> firstCharactersLength(std::string_view utf8, std::size_t count) const = 0;
  // A walk over the characters of `utf8`; null when they cannot be told.
  virtual std::unique_ptr<CharacterWalk> characters(std::string_view utf8) const = 0;
  // Marks removed, full case folding, composed; nothing on failure.
  virtual std::optional<std::string> folded(std::string_view utf8) const = 0;
  // Lower case, root locale, full mappings.
  virtual std::string lowercased(std::string_view utf8) const = 0;
  // The CharacterClass bits of `c`.
  virtual unsigned classesOf(char32_t c) const = 0;
  // The text as UTF-16 code units.
  virtual std::u16string utf16(std::string_view utf8) const = 0;

 protected:
  ~TextRules() = default;  // the module owns its rules
};

inline constexpr const char* kTextRulesFactory = "vantle_text_rules";
// The module's rules, alive for the program's life; safe for concurrent use.
using TextRulesFactory = const TextRules* (*)();

// The rules of the locale module, loading it on the first call; null when the module cannot be
// used (the failure is the same on every call). Any other failure of the load (memory, ...)
// throws, failing the caller's request alone, and the next call tries again.
const TextRules* textRules();

// The rules `factory` makes: null when it throws ModuleUnavailable; any other exception passes on.
const TextRules* rulesOf(const std::function<TextRulesFactory()>& factory);

}  // namespace vantle::platform
