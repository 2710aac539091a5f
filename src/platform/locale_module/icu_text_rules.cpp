// The locale module's TextRules over ICU's common library: character breaks, normalisation, case
// and character properties.
#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include <climits>
#include <memory>

#include "platform/text_rules.h"

namespace vantle::platform {
namespace {

// Lets a unique_ptr close the UText that ICU allocated, on the early returns too.
struct UTextCloser {
  void operator()(UText* t) const { utext_close(t); }
};
using UTextPointer = std::unique_ptr<UText, UTextCloser>;

// This thread's character break iterator, or null when ICU cannot make one. Building an iterator
// loads its rules, so each thread makes one and points it at every text it reads.
icu::BreakIterator* threadBreaks() {
  // Made once per thread. A failure is kept as well: on that thread the iterator stays null and
  // the calls that need it report no result.
  thread_local std::unique_ptr<icu::BreakIterator> reused = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> made(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) made.reset();
    return made;
  }();
  return reused.get();
}

// Points `breaks` at `text` in place; over UTF-8 UText the break offsets are byte offsets.
UTextPointer attach(icu::BreakIterator& breaks, std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  // The bytes are not copied: `text` must stay alive and unchanged for as long as the iterator
  // reads it.
  UTextPointer utext(utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status));
  if (U_FAILURE(status)) return nullptr;
  breaks.setText(utext.get(), status);
  if (U_FAILURE(status)) return nullptr;
  return utext;
}

// Ill-formed sequences become U+FFFD, so the conversion itself reports no error.
icu::UnicodeString fromUtf8(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUtf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

// Gives the byte offset where each character ends, then none. For "né!" in composed form these are
// 1, 3 and 4. The walk reads the caller's bytes in place, so they must outlive it.
class IcuCharacterWalk final : public CharacterWalk {
 public:
  IcuCharacterWalk(std::unique_ptr<icu::BreakIterator> breaks, UTextPointer text)
      : breaks_(std::move(breaks)), text_(std::move(text)) {}

  std::optional<std::size_t> next() override {
    const int32_t end = breaks_->next();
    if (end == icu::BreakIterator::DONE) return std::nullopt;
    return static_cast<std::size_t>(end);
  }

 private:
  std::unique_ptr<icu::BreakIterator> breaks_;
  UTextPointer text_;
};

class IcuTextRules final : public TextRules {
 public:
  std::optional<std::size_t> characterCount(std::string_view utf8) const override {
    icu::BreakIterator* breaks = threadBreaks();
    if (!breaks) return std::nullopt;
    UTextPointer text = attach(*breaks, utf8);
    if (!text) return std::nullopt;
    std::size_t count = 0;
    // Each stop is the end of one character, so the stops are the count: "e" followed by U+0301 is
    // three bytes but one stop. An empty text is done at once and counts 0.
    for (int32_t p = breaks->next(); p != icu::BreakIterator::DONE; p = breaks->next()) ++count;
    return count;
  }

  std::optional<std::size_t> firstCharactersLength(std::string_view utf8, std::size_t count) const override {
    icu::BreakIterator* breaks = threadBreaks();
    if (!breaks) return std::nullopt;
    UTextPointer text = attach(*breaks, utf8);
    if (!text) return std::nullopt;
    // Jumps `count` boundaries at once: 2 on "né!" gives byte 3, and 0 stays at the start. The cap
    // matters because a larger count could turn negative as an int32_t and move backwards. With
    // fewer characters than asked, the iterator runs off the end and the whole length is returned.
    const int32_t p = breaks->next(static_cast<int32_t>(std::min<std::size_t>(count, INT32_MAX)));
    return p == icu::BreakIterator::DONE ? utf8.size() : static_cast<std::size_t>(p);
  }

  std::unique_ptr<CharacterWalk> characters(std::string_view utf8) const override {
    icu::BreakIterator* reused = threadBreaks();
    if (!reused) return nullptr;
    // The thread's own iterator is pointed at another text by the next count on this thread, which
    // would derail a walk that shared it.
    std::unique_ptr<icu::BreakIterator> own(reused->clone());  // the walk outlives this call
    if (!own) return nullptr;
    UTextPointer text = attach(*own, utf8);
    if (!text) return nullptr;
    return std::make_unique<IcuCharacterWalk>(std::move(own), std::move(text));
  }

  // Drops accents and case so that texts can be compared without them. "É" is decomposed to "E"
  // and U+0301, loses the mark and folds to "e". The last step composes again what decomposition
  // split but the filter kept, such as Hangul syllables.
  std::optional<std::string> folded(std::string_view utf8) const override {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    // ICU calls do nothing when the status already holds a failure, so this one check covers both
    // instances.
    if (U_FAILURE(status)) return std::nullopt;
    icu::UnicodeString decomposed = nfd->normalize(fromUtf8(utf8), status);
    if (U_FAILURE(status)) return std::nullopt;
    icu::UnicodeString bare;
    for (int32_t i = 0; i < decomposed.length();) {
      UChar32 c = decomposed.char32At(i);
      // Only non-spacing marks go; spacing and enclosing marks stay in the text.
      if (u_charType(c) != U_NON_SPACING_MARK) bare.append(c);
      // A code point above U+FFFF takes two units, so the step follows its length.
      i += U16_LENGTH(c);
    }
    bare.foldCase(U_FOLD_CASE_DEFAULT);
    icu::UnicodeString composed = nfc->normalize(bare, status);
    // If composing fails, the folded text is still returned, in its decomposed form.
    if (U_FAILURE(status)) return toUtf8(bare);
    return toUtf8(composed);
  }

  std::string lowercased(std::string_view utf8) const override {
    icu::UnicodeString s = fromUtf8(utf8);
    // The root locale keeps the result the same on every machine: "I" becomes "i", not the dotless
    // letter of Turkish rules.
    s.toLower(icu::Locale::getRoot());
    return toUtf8(s);
  }

  // The classes are bits that can overlap: a line feed is both white space and a control
  // character, and "A" is both a letter and upper case.
  unsigned classesOf(char32_t c) const override {
    const auto point = static_cast<UChar32>(c);
    unsigned classes = 0;
    if ((U_GET_GC_MASK(point) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0) classes |= kLetterMarkOrNumber;
    if (u_isUWhiteSpace(point)) classes |= kWhiteSpace;
    if (u_isupper(point) || u_istitle(point)) classes |= kUpperOrTitle;
    const int8_t type = u_charType(point);
    if (type == U_CONTROL_CHAR || type == U_FORMAT_CHAR) classes |= kControlOrFormat;
    return classes;
  }

  std::u16string utf16(std::string_view utf8) const override {
    const icu::UnicodeString units = fromUtf8(utf8);
    // The units are copied with an explicit length, because the buffer dies with `units` and need
    // not be terminated.
    return std::u16string(reinterpret_cast<const char16_t*>(units.getBuffer()),
                          static_cast<std::size_t>(units.length()));
  }
};

}  // namespace
}  // namespace vantle::platform

extern "C" __attribute__((visibility("default"))) const vantle::platform::TextRules* vantle_text_rules() {
  static const vantle::platform::IcuTextRules rules;
  return &rules;
}
