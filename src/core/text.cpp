#include "core/text.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace vantle {
namespace {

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

struct UTextCloser {
  void operator()(UText* t) const { utext_close(t); }
};

// A character break iterator over `text`, or null when ICU cannot make one. Building an
// iterator loads its rules, so each thread makes one and points it at every text it counts;
// a walk that outlives the call (`own`) gets a copy of its own.
// The iterator reads `text` in place; the caller keeps `text` alive while using it.
struct Graphemes {
  std::unique_ptr<UText, UTextCloser> utext;
  std::unique_ptr<icu::BreakIterator> owned;
  icu::BreakIterator* breaks = nullptr;

  explicit Graphemes(std::string_view text, bool own = false) {
    thread_local std::unique_ptr<icu::BreakIterator> reused = [] {
      UErrorCode status = U_ZERO_ERROR;
      std::unique_ptr<icu::BreakIterator> made(
          icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
      if (U_FAILURE(status)) made.reset();
      return made;
    }();
    if (!reused) return;
    icu::BreakIterator* iterator = reused.get();
    if (own) {
      owned.reset(reused->clone());
      if (!owned) return;
      iterator = owned.get();
    }
    UErrorCode status = U_ZERO_ERROR;
    utext.reset(utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status));
    if (U_FAILURE(status)) return;
    iterator->setText(utext.get(), status);
    if (U_SUCCESS(status)) breaks = iterator;
  }
};

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Where the character after the one starting at `at` begins, in ASCII text: every byte is
// one character, except that CR followed by LF is one.
std::size_t nextAsciiCharacter(std::string_view text, std::size_t at) {
  return text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n' ? at + 2 : at + 1;
}

icu::UnicodeString fromUtf8(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUtf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

bool isWordCharacter(UChar32 c) {
  return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

std::vector<std::string> words(std::string_view text) {
  std::string f = folded(text);
  std::vector<std::string> out;
  std::string current;
  int32_t i = 0;
  const int32_t length = static_cast<int32_t>(f.size());
  while (i < length) {
    int32_t start = i;
    UChar32 c;
    U8_NEXT(f.data(), i, length, c);
    if (c >= 0 && isWordCharacter(c)) {
      current.append(f, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
    } else if (!current.empty()) {
      out.push_back(std::move(current));
      current.clear();
    }
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

bool isSpaceOrNewline(UChar32 c) {
  return u_isUWhiteSpace(c) || c == 0x85;
}

// Trims white space and line breaks from both ends.
std::string_view trimmed(std::string_view text) {
  int32_t start = 0, end = static_cast<int32_t>(text.size());
  while (start < end) {
    int32_t next = start;
    UChar32 c;
    U8_NEXT(text.data(), next, end, c);
    if (c < 0 || !isSpaceOrNewline(c)) break;
    start = next;
  }
  while (end > start) {
    int32_t prev = end;
    UChar32 c;
    U8_PREV(text.data(), start, prev, c);
    if (c < 0 || !isSpaceOrNewline(c)) break;
    end = prev;
  }
  return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

// "^[^@\s]+@[^@\s]+\.[^@\s]+$" over the whole text.
bool looksLikeAddress(std::string_view text) {
  std::size_t at = text.find('@');
  if (at == std::string_view::npos || at == 0 || text.find('@', at + 1) != std::string_view::npos)
    return false;
  int32_t i = 0;
  const int32_t length = static_cast<int32_t>(text.size());
  while (i < length) {
    UChar32 c;
    U8_NEXT(text.data(), i, length, c);
    if (c < 0 || u_isUWhiteSpace(c)) return false;
  }
  std::string_view domain = text.substr(at + 1);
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
  Graphemes g(text);
  if (!g.breaks) return text.size();
  std::size_t count = 0;
  for (int32_t p = g.breaks->next(); p != icu::BreakIterator::DONE; p = g.breaks->next()) ++count;
  return count;
}

std::string_view firstCharacters(std::string_view text, std::size_t count) {
  if (count == 0) return text.substr(0, 0);
  if (isAscii(text)) {
    std::size_t at = 0;
    for (std::size_t taken = 0; taken < count && at < text.size(); ++taken) at = nextAsciiCharacter(text, at);
    return text.substr(0, at);
  }
  Graphemes g(text);
  if (!g.breaks) return text.substr(0, count);
  // Over UTF-8 UText the break offsets are byte offsets into `text`.
  int32_t p = g.breaks->next(static_cast<int32_t>(std::min<std::size_t>(count, INT32_MAX)));
  if (p == icu::BreakIterator::DONE) return text;
  return text.substr(0, static_cast<std::size_t>(p));
}

struct Utf16Characters::Walk {
  Graphemes graphemes;
  int32_t start = 0;
};

Utf16Characters::Utf16Characters(std::string_view text)
    : text_(text), walk_(std::make_unique<Walk>(Walk{Graphemes(text, true)})) {}

Utf16Characters::~Utf16Characters() = default;

std::optional<std::u16string> Utf16Characters::next() {
  if (!walk_->graphemes.breaks) return std::nullopt;
  // Over UTF-8 UText the break offsets are byte offsets into the text.
  const int32_t end = walk_->graphemes.breaks->next();
  if (end == icu::BreakIterator::DONE) return std::nullopt;
  const std::string_view character =
      text_.substr(static_cast<std::size_t>(walk_->start), static_cast<std::size_t>(end - walk_->start));
  walk_->start = end;
  const icu::UnicodeString units = fromUtf8(character);
  return std::u16string(reinterpret_cast<const char16_t*>(units.getBuffer()),
                        static_cast<std::size_t>(units.length()));
}

std::string folded(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return std::string(text);
  icu::UnicodeString decomposed = nfd->normalize(fromUtf8(text), status);
  if (U_FAILURE(status)) return std::string(text);
  icu::UnicodeString bare;
  for (int32_t i = 0; i < decomposed.length();) {
    UChar32 c = decomposed.char32At(i);
    if (u_charType(c) != U_NON_SPACING_MARK) bare.append(c);
    i += U16_LENGTH(c);
  }
  bare.foldCase(U_FOLD_CASE_DEFAULT);
  icu::UnicodeString composed = nfc->normalize(bare, status);
  if (U_FAILURE(status)) return toUtf8(bare);
  return toUtf8(composed);
}

bool nameMatches(std::string_view name, std::string_view query) {
  auto q = words(query);
  if (q.empty()) return false;
  auto n = words(name);
  if (q.size() > n.size()) return false;
  for (std::size_t start = 0; start + q.size() <= n.size(); ++start) {
    std::size_t k = 0;
    while (k < q.size() && n[start + k] == q[k]) ++k;
    if (k == q.size()) return true;
  }
  return false;
}

std::string lowercased(std::string_view text) {
  icu::UnicodeString s = fromUtf8(text);
  s.toLower(icu::Locale::getRoot());
  return toUtf8(s);
}

std::optional<std::string> normalizedHandle(std::string_view text) {
  std::string_view t = trimmed(text);
  if (t.find('@') != std::string_view::npos) {
    std::string lower = lowercased(t);
    if (characterCount(lower) <= 254 && looksLikeAddress(lower)) return lower;
    return std::nullopt;
  }
  std::string digits;
  for (char c : t) {
    if (c >= '0' && c <= '9') digits.push_back(c);
  }
  if (digits.size() < 3 || digits.size() > 15) return std::nullopt;
  if (t.front() == '+') return "+" + digits;
  if (digits.size() < 7) return digits;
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
