/*
 * Counts, cuts, folds and matches UTF-8 text. The functions that need Unicode knowledge answer
 * plain ASCII themselves and ask platform::textRules() about other text, with a fallback when the
 * rules or their answer are missing. Name matching folds both texts, splits them into words and
 * compares the runs; handle matching trims first, then treats the text as an address if it holds
 * an "@" and as a phone number otherwise.
 */
#include "core/text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/utf8.h"
#include "platform/text_rules.h"

namespace vantle {
namespace {

// The array size must equal the number of entries: a larger one would leave empty views at the
// end, and an empty id would then match.
constexpr std::array<std::string_view, 21> kBrowserBundleIds = {
    "com.apple.Safari",
    "com.apple.SafariTechnologyPreview",
    "com.google.Chrome",
    "com.google.Chrome.canary",
    "com.google.Chrome.beta",
    "com.google.Chrome.dev",
    "org.chromium.Chromium",
    "com.microsoft.edgemac",
    "com.microsoft.edgemac.Beta",
    "com.microsoft.edgemac.Dev",
    "com.microsoft.edgemac.Canary",
    "com.brave.Browser",
    "com.brave.Browser.beta",
    "com.brave.Browser.nightly",
    "org.mozilla.firefox",
    "org.mozilla.firefoxdeveloperedition",
    "org.mozilla.nightly",
    "company.thebrowser.Browser",
    "com.operasoftware.Opera",
    "com.operasoftware.OperaGX",
    "com.vivaldi.Vivaldi",
};

// The cast matters where char is signed: bytes from 0x80 up would be negative there and pass the
// comparison.
bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Where the character after the one starting at `at` begins, in ASCII text: every byte is
// one character, except that CR followed by LF is one.
std::size_t nextAsciiCharacter(std::string_view text, std::size_t at) {
  // Needs `at` inside the text. In "a\r\nb" the starts are 0, 1 and 3, so the text has three
  // characters.
  return text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n' ? at + 2 : at + 1;
}

// ASCII letters lower-cased, every other byte kept.
std::string asciiLowercased(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Splits the folded text into runs of letters, marks and numbers, so "O'Brien" gives "o" and
// "brien". A negative code point ends a word like any separator does.
std::vector<std::string> words(std::string_view text) {
  std::string f = folded(text);
  std::vector<std::string> out;
  std::string current;
  std::size_t i = 0;
  while (i < f.size()) {
    const std::size_t start = i;
    const int c = nextCodePoint(f, i);
    if (c >= 0 && isLetterMarkOrNumber(static_cast<char32_t>(c))) {
      current.append(f, start, i - start);
    } else if (!current.empty()) {
      out.push_back(std::move(current));
      // A moved-from string has an unspecified value, so it is cleared before the next word is
      // gathered.
      current.clear();
    }
  }
  // A word that reaches the end of the text has no separator after it to push it.
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

bool isSpaceOrNewline(int c) {
  return c == 0x85 || (c >= 0 && isWhiteSpace(static_cast<char32_t>(c)));
}

// Trims white space and line breaks from both ends.
std::string_view trimmed(std::string_view text) {
  std::size_t start = 0, end = text.size();
  while (start < end) {
    std::size_t next = start;
    if (!isSpaceOrNewline(nextCodePoint(text.substr(0, end), next))) break;
    start = next;
  }
  // Stops at `start`, so a text of nothing but white space, already used up by the first loop,
  // gives an empty view. The result points into `text` and copies nothing.
  while (end > start) {
    std::size_t prev = end;
    if (!isSpaceOrNewline(previousCodePoint(text, start, prev))) break;
    end = prev;
  }
  return text.substr(start, end - start);
}

// "^[^@\s]+@[^@\s]+\.[^@\s]+$" over the whole text.
bool looksLikeAddress(std::string_view text) {
  // Exactly one "@" is allowed, and not as the first byte.
  std::size_t at = text.find('@');
  if (at == std::string_view::npos || at == 0 || text.find('@', at + 1) != std::string_view::npos)
    return false;
  for (std::size_t i = 0; i < text.size();) {
    const int c = nextCodePoint(text, i);
    if (c < 0 || isWhiteSpace(static_cast<char32_t>(c))) return false;
  }
  std::string_view domain = text.substr(at + 1);
  // The search skips the domain's first byte, since something must precede the dot: "a@.com"
  // fails. The first dot found leaves the most text behind it, so if nothing follows that one, no
  // later dot can do better.
  std::size_t dot = domain.find('.', 1);
  return dot != std::string_view::npos && dot + 1 < domain.size();
}

}  // namespace

std::size_t characterCount(std::string_view text) {
  if (text.empty()) return 0;
  if (isAscii(text)) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size(); at = nextAsciiCharacter(text, at)) ++count;
    return count;
  }
  const platform::TextRules* rules = platform::textRules();
  const std::optional<std::size_t> count = rules ? rules->characterCount(text) : std::nullopt;
  // Without an answer from the rules the count is the number of bytes.
  return count.value_or(text.size());
}

std::string_view firstCharacters(std::string_view text, std::size_t count) {
  if (count == 0) return text.substr(0, 0);
  if (isAscii(text)) {
    std::size_t at = 0;
    for (std::size_t taken = 0; taken < count && at < text.size(); ++taken) at = nextAsciiCharacter(text, at);
    return text.substr(0, at);
  }
  const platform::TextRules* rules = platform::textRules();
  const std::optional<std::size_t> length = rules ? rules->firstCharactersLength(text, count) : std::nullopt;
  return text.substr(0, length.value_or(count));
}

// Defined here so that the header needs no platform type. `start` is the byte offset where the
// next character begins.
struct Utf16Characters::Walk {
  std::unique_ptr<platform::CharacterWalk> characters;
  std::size_t start = 0;
};

namespace {

std::unique_ptr<platform::CharacterWalk> characterWalk(std::string_view text) {
  const platform::TextRules* rules = platform::textRules();
  return rules ? rules->characters(text) : nullptr;
}

}  // namespace

Utf16Characters::Utf16Characters(std::string_view text)
    : text_(text), walk_(std::make_unique<Walk>(Walk{characterWalk(text)})) {}

// Defaulted here, not in the header, because destroying the unique_ptr needs the complete Walk.
Utf16Characters::~Utf16Characters() = default;

std::optional<std::u16string> Utf16Characters::next() {
  if (!walk_->characters) return std::nullopt;
  const std::optional<std::size_t> end = walk_->characters->next();
  if (!end) return std::nullopt;
  // The walk reports where each character ends, and the previous end is its start: for "aé" the
  // ends 1 and 3 give the bytes 0 to 1 and 1 to 3.
  const std::string_view character = text_.substr(walk_->start, *end - walk_->start);
  walk_->start = *end;
  // ASCII bytes have the same values as UTF-16 units, so widening them is enough.
  if (isAscii(character)) return std::u16string(character.begin(), character.end());
  return platform::textRules()->utf16(character);
}

std::string folded(std::string_view text) {
  // Plain ASCII has no marks and folds to its lower case.
  if (isAscii(text)) return asciiLowercased(text);
  const platform::TextRules* rules = platform::textRules();
  std::optional<std::string> out = rules ? rules->folded(text) : std::nullopt;
  // Text the rules cannot fold comes back unchanged, case and marks included.
  return out ? std::move(*out) : std::string(text);
}

// Takes its text by value so that a caller can move a long string in; other than ASCII text goes
// through folded, which builds a new string.
std::string foldedInPlace(std::string text) {
  if (!isAscii(text)) return folded(text);
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

bool nameMatches(std::string_view name, std::string_view query) {
  auto q = words(query);
  if (q.empty()) return false;
  auto n = words(name);
  if (q.size() > n.size()) return false;
  // Tries each place where the whole query still fits. Words must be equal, not just begin alike:
  // "john smith" matches "Mr John Smith" from the second word, while "ann" does not match "Anna".
  for (std::size_t start = 0; start + q.size() <= n.size(); ++start) {
    std::size_t k = 0;
    while (k < q.size() && n[start + k] == q[k]) ++k;
    if (k == q.size()) return true;
  }
  return false;
}

std::string lowercased(std::string_view text) {
  if (isAscii(text)) return asciiLowercased(text);
  const platform::TextRules* rules = platform::textRules();
  // Without the rules just A to Z change; the bytes of multi-byte characters are kept, so the text
  // stays valid UTF-8.
  return rules ? rules->lowercased(text) : asciiLowercased(text);
}

std::optional<std::string> normalizedHandle(std::string_view text) {
  std::string_view t = trimmed(text);
  // An "@" settles the kind: a text that fails as an address is not tried as a phone number. The
  // limit of 254 counts characters of the lower-cased form.
  if (t.find('@') != std::string_view::npos) {
    std::string lower = lowercased(t);
    if (characterCount(lower) <= 254 && looksLikeAddress(lower)) return lower;
    return std::nullopt;
  }
  std::string digits;
  // Everything but digits is dropped, so spaces, brackets and dashes do not matter.
  for (char c : t) {
    if (c >= '0' && c <= '9') digits.push_back(c);
  }
  if (digits.size() < 3 || digits.size() > 15) return std::nullopt;
  // At least three digits were found, so `t` is not empty here. A leading plus is tested before
  // the length, so "+12345" keeps its plus while "12345" stays bare.
  if (t.front() == '+') return "+" + digits;
  if (digits.size() < 7) return digits;
  // "(555) 010-1234" has ten digits and becomes "+15550101234"; other lengths from 7 to 15 just
  // get the plus.
  if (digits.size() == 10) return "+1" + digits;
  return "+" + digits;
}

bool isBrowserBundleId(std::string_view bundleId) {
  for (auto id : kBrowserBundleIds) {
    if (id == bundleId) return true;
  }
  return false;
}

}  // namespace vantle
