#include "core/utf8.h"

#include <gtest/gtest.h>

#include <string>

#include "core/text.h"
#include "platform/text_rules.h"

namespace vantle {
namespace {

TEST(Utf8, NextCodePointReadsWellFormedAndStopsAtIllFormed) {
  struct Case {
    std::string bytes;
    int point;
    std::size_t after;  // where the read ends
  };
  const Case cases[] = {
      {"A", 'A', 1},
      {"\xC3\xA9", 0xE9, 2},
      {"\xE2\x82\xAC", 0x20AC, 3},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
      {"\x80", -1, 1},              // a stray continuation byte
      {"\xC0\xAF", -1, 1},          // overlong lead
      {"\xE0\x80\xAF", -1, 1},      // overlong three-byte form
      {"\xED\xA0\x80", -1, 1},      // a surrogate
      {"\xF4\x90\x80\x80", -1, 1},  // past U+10FFFF
      {"\xF5\x80", -1, 1},
      {"\xE2\x82", -1, 2},          // cut short: the well-formed prefix is passed
      {"\xE2\x82" "A", -1, 2},
      {"\xF0\x9F\x98" "A", -1, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    std::size_t at = 0;
    EXPECT_EQ(nextCodePoint(c.bytes, at), c.point);
    EXPECT_EQ(at, c.after);
  }
}

TEST(Utf8, PreviousCodePointReadsBackToItsStart) {
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  std::size_t at = text.size();
  std::vector<int> points;
  while (at > 0) points.push_back(previousCodePoint(text, 0, at));
  EXPECT_EQ(points, (std::vector<int>{0x1F600, 0x20AC, 0xE9, 'a'}));

  const std::string broken = "a\x9F\x98\x80";  // continuation bytes without a lead
  at = broken.size();
  EXPECT_EQ(previousCodePoint(broken, 0, at), -1);
  EXPECT_EQ(at, broken.size() - 1);
  at = 3;  // reading may not go before `start`
  EXPECT_EQ(previousCodePoint("\xC3\xA9" "\xA9", 1, at), -1);
}

// The ASCII answers are worked out here without the text rules; they must agree with the rules'.
TEST(Utf8, AsciiAnswersAgreeWithTheTextRules) {
  const platform::TextRules* rules = platform::textRules();
  ASSERT_NE(rules, nullptr);
  for (char32_t c = 0; c < 0x80; ++c) {
    SCOPED_TRACE(static_cast<int>(c));
    const unsigned classes = rules->classesOf(c);
    EXPECT_EQ(isLetterMarkOrNumber(c), (classes & platform::kLetterMarkOrNumber) != 0);
    EXPECT_EQ(isWhiteSpace(c), (classes & platform::kWhiteSpace) != 0);
    EXPECT_EQ(isUpperOrTitle(c), (classes & platform::kUpperOrTitle) != 0);
    EXPECT_EQ(isControlOrFormat(c), (classes & platform::kControlOrFormat) != 0);
    const std::string text(1, static_cast<char>(c));
    EXPECT_EQ(folded(text), rules->folded(text).value());
    EXPECT_EQ(lowercased(text), rules->lowercased(text));
  }
}

TEST(Utf8, ClassesBeyondAscii) {
  struct Case {
    char32_t c;
    bool word, space, upper, control;
  };
  const Case cases[] = {
      {0xE9, true, false, false, false},     // é
      {0xC9, true, false, true, false},      // É
      {0x01C5, true, false, true, false},    // ǅ, title case
      {0x0301, true, false, false, false},   // combining acute
      {0x0663, true, false, false, false},   // Arabic-Indic three
      {0x00A0, false, true, false, false},   // no-break space
      {0x0085, false, true, false, true},    // next line
      {0x3000, false, true, false, false},   // ideographic space
      {0x200B, false, false, false, true},   // zero-width space
      {0x1F600, false, false, false, false}, // an emoji
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.c));
    EXPECT_EQ(isLetterMarkOrNumber(c.c), c.word);
    EXPECT_EQ(isWhiteSpace(c.c), c.space);
    EXPECT_EQ(isUpperOrTitle(c.c), c.upper);
    EXPECT_EQ(isControlOrFormat(c.c), c.control);
  }
}

}  // namespace
}  // namespace vantle
