/*
 * Pins the text helpers to literal inputs and outputs: UTC timestamps, grapheme cluster counts and
 * cuts, folding, name search, handle clean-up and browser bundle ids. Many tests walk a table of
 * cases, and the handle and cluster tests work at the exact edges where an answer flips. Two
 * helpers are checked against each other rather than against a literal: dates are parsed and then
 * written back, and ASCII counts are compared with counts of the same text plus one non-ASCII
 * character. Clusters can be counted, cut or walked one by one, and all three must split a text at
 * the same places.
 */
#include "core/text.h"

#include <gtest/gtest.h>

#include <utility>

namespace vantle {
namespace {

using namespace std::chrono;

TEST(Timestamp, WritesUtcWithMilliseconds) {
  // The 999 microseconds must be dropped, not rounded: 250.999 ms is written as .250.
  TimePoint t = sys_days(year(2025) / 3 / 1) + hours(8) + minutes(30) + milliseconds(250) + microseconds(999);
  EXPECT_EQ(timestamp(t), "2025-03-01T08:30:00.250Z");
  EXPECT_EQ(timestamp(TimePoint{}), "1970-01-01T00:00:00.000Z");
  // Before the epoch the split must round down. One millisecond before zero is second -1 plus 999
  // ms, so the date, the time and the fraction all borrow.
  EXPECT_EQ(timestamp(TimePoint{} - milliseconds(1)), "1969-12-31T23:59:59.999Z");
}

// Every accepted year, 1 to 9999 with any offset, is held and written back exactly; nanosecond
// counts would overflow past 2262.
TEST(Timestamp, HoldsEveryAcceptedDate) {
  const std::pair<const char*, const char*> cases[] = {
      {"2262-04-11T23:47:17Z", "2262-04-11T23:47:17.000Z"},
      {"2262-04-11T23:47:16.854775807Z", "2262-04-11T23:47:16.854Z"},
      {"9999-12-31T23:59:59.999999999Z", "9999-12-31T23:59:59.999Z"},
      {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00.000Z"},
      {"1677-09-21T00:12:43.145224191Z", "1677-09-21T00:12:43.145Z"},
      {"1000-06-15T12:00:00.5+05:30", "1000-06-15T06:30:00.500Z"},
  };
  // Digits past the millisecond are cut, so .854775807 becomes .854, and an offset is taken off to
  // reach UTC: 12:00:00.5+05:30 becomes 06:30:00.500.
  for (const auto& [text, written] : cases) {
    SCOPED_TRACE(text);
    auto t = parseDateArgument(text);
    // Stops before the dereference below when a date does not parse.
    ASSERT_TRUE(t);
    EXPECT_EQ(timestamp(*t), written);
  }
  EXPECT_LT(*parseDateArgument("0001-01-01T00:00:00Z"), *parseDateArgument("9999-12-31T23:59:59Z"));
}

TEST(Characters, CountAndCutAtGraphemeClusters) {
  EXPECT_EQ(characterCount(""), 0u);
  EXPECT_EQ(characterCount("abc"), 3u);
  EXPECT_EQ(characterCount("e\xCC\x81"), 1u);  // e + combining acute
  // The family is three emoji held together by zero-width joiners and the flag is two regional
  // indicators, yet each counts as one character.
  EXPECT_EQ(characterCount("👨‍👩‍👧🇫🇷"), 2u);
  EXPECT_EQ(firstCharacters("👨‍👩‍👧🇫🇷x", 1), "👨‍👩‍👧");
  // Asking for more characters than there are gives the whole text.
  EXPECT_EQ(firstCharacters("abc", 5), "abc");
  EXPECT_EQ(firstCharacters("abc", 0), "");
  EXPECT_EQ(firstCharacters("\r\nb", 1), "\r\n");
}

TEST(Characters, WalkedOneAtATimeAsUtf16Units) {
  // A combining mark stays with its letter; a scalar above U+FFFF is two units; a flag is one.
  Utf16Characters walk("ae\xCC\x81\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD\r\n🇫🇷");
  std::vector<std::u16string> got;
  while (auto character = walk.next()) got.push_back(*character);
  // The thumbs-up and its skin tone modifier come out as one string of four units, and CR LF as
  // one of two.
  EXPECT_EQ(got, (std::vector<std::u16string>{u"a", u"e\u0301", u"\U0001F44D\U0001F3FD", u"\r\n", u"🇫🇷"}));
  // The loop has already seen the end once; asking again must still give nothing.
  EXPECT_FALSE(walk.next());
  EXPECT_FALSE(Utf16Characters("").next());
}

// Counting other texts while a walk is under way leaves the walk where it was.
TEST(Characters, AWalkKeepsItsPlaceWhileOtherTextsAreCounted) {
  Utf16Characters walk("e\xCC\x81x\xC3\xA9");
  EXPECT_EQ(walk.next(), u"e\u0301");
  EXPECT_EQ(characterCount("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"), 4u);
  EXPECT_EQ(firstCharacters("\xC3\xA9\xC3\xA9", 1), "\xC3\xA9");
  // Had the two calls above moved or replaced the text under the walk, this would not be the x
  // that follows the accented e.
  EXPECT_EQ(walk.next(), u"x");
  EXPECT_EQ(walk.next(), u"\u00e9");
  EXPECT_FALSE(walk.next());
}

// Plain ASCII is counted without the break iterator: it must agree with the iterator, which a
// trailing non-ASCII character forces, on every control-character pairing.
TEST(Characters, AsciiAgreesWithTheBreakIterator) {
  for (std::string text : {"a\r\n\r\rb\n\n", "\n\r", "\r", "\r\n\r\n", "x\t\x7f\x01y", "\n\r\n\r"}) {
    SCOPED_TRACE(testing::PrintToString(text));
    const std::string marked = text + "\xC3\xA9";  // "é"
    // The é never joins the character before it, so it adds exactly one. For the first text the
    // counts are 7 and 8, with CR LF counted once.
    EXPECT_EQ(characterCount(text) + 1, characterCount(marked));
    // Runs up to and including the full count, where the cut must fall just before the added é.
    for (std::size_t n = 0; n <= characterCount(text); ++n) {
      EXPECT_EQ(firstCharacters(text, n), firstCharacters(marked, n));
    }
  }
}

TEST(Folded, RemovesCaseAndMarks) {
  EXPECT_EQ(folded("José ÁLVAREZ"), "jose alvarez");
  // One-to-one lowercasing could not make these equal: ß has to fold to the same text as SS.
  EXPECT_EQ(folded("Straße"), folded("STRASSE"));
  EXPECT_EQ(folded("Ångström"), "angstrom");
  EXPECT_EQ(folded("plain"), "plain");
}

// The query's words must be a run of neighbouring whole words in the name: "jean picard" skips Luc
// and fails, and "jea" is only part of a word. Case, marks and punctuation do not count, so
// "r2-d2" finds "R2 D2". A query with no words in it, such as "--!", matches nothing.
TEST(NameMatches, WholeWordsInOrder) {
  struct Case {
    const char* name;
    const char* query;
    bool expected;
  };
  const Case cases[] = {
      {"Jean-Luc Picard", "luc picard", true},
      {"Jean-Luc Picard", "jean picard", false},
      {"Jean-Luc Picard", "picard luc", false},
      {"Jean-Luc Picard", "jean-luc", true},
      {"Jean-Luc Picard", "jea", false},
      {"José Álvarez", "jose", true},
      {"José Álvarez", "ALVAREZ", true},
      {"Anna", "anna anna", false},
      {"Anna", "--!", false},
      {"Anna", "", false},
      {"R2 D2", "r2-d2", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(nameMatches(c.name, c.query), c.expected) << c.name << " / " << c.query;
  }
}

// An address is trimmed and lowercased. A phone number loses its punctuation: ten digits gain +1,
// twelve or fifteen gain only a plus, and five stay as typed, with or without one. Two digits or
// sixteen are refused.
TEST(NormalizedHandle, Table) {
  struct Case {
    const char* input;
    std::optional<std::string> expected;
  };
  // 249 letters plus the five of "@b.cd" make 254.
  const std::string longLocal(249, 'a');
  const Case cases[] = {
      {"  Jane.Doe@Example.COM \n", "jane.doe@example.com"},
      {"jane@localhost", std::nullopt},
      {"jane@.com", std::nullopt},
      {"jane@example.", std::nullopt},
      {"ja ne@example.com", std::nullopt},
      {"a@b@c.d", std::nullopt},
      {"@example.com", std::nullopt},
      {"(415) 555-0123", "+14155550123"},
      {"+44 20 7946 0958", "+442079460958"},
      {"44 20 7946 0958", "+442079460958"},
      {"12345", "12345"},
      {"+12345", "+12345"},
      {"12", std::nullopt},
      {"1234567890123456", std::nullopt},
      {"123456789012345", "+123456789012345"},
      {"", std::nullopt},
      {"phone", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalizedHandle(c.input), c.expected) << c.input;
  }
  // 254 characters is the longest address kept.
  EXPECT_TRUE(normalizedHandle(longLocal + "@b.cd"));    // 254 characters
  EXPECT_FALSE(normalizedHandle(longLocal + "@b.cde"));  // 255 characters
}

TEST(BrowserBundleIds, ExactMembership) {
  EXPECT_TRUE(isBrowserBundleId("com.google.Chrome"));
  EXPECT_TRUE(isBrowserBundleId("com.vivaldi.Vivaldi"));
  EXPECT_TRUE(isBrowserBundleId("company.thebrowser.Browser"));
  // Ids are compared with case, unlike names and addresses.
  EXPECT_FALSE(isBrowserBundleId("com.google.chrome"));
  EXPECT_FALSE(isBrowserBundleId("com.apple.finder"));
  EXPECT_FALSE(isBrowserBundleId(""));
}

}  // namespace
}  // namespace vantle
