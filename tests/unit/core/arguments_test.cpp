#include "core/arguments.h"

#include <gtest/gtest.h>

#include "core/helper_failure.h"

namespace vantle {
namespace {

using namespace std::chrono;

Json args(const char* text) {
  return Json::parse(text);
}

template <class F>
void expectBadInput(F read) {
  try {
    read();
    FAIL() << "expected bad_input";
  } catch (const HelperFailure& f) {
    EXPECT_EQ(f, HelperFailure::badInput());
  }
}

TEST(DictionaryString, CountsUserPerceivedCharacters) {
  // Five emoji of several code points each (family, flag, skin tone, keycap, rainbow flag).
  const std::string emoji = "👨‍👩‍👧🇫🇷👍🏽1️⃣🏳️‍🌈";
  Json a = {{"five", "abcde"}, {"six", "abcdef"}, {"emoji", emoji}, {"n", 5}, {"null", nullptr}};
  Dictionary d(a);
  EXPECT_EQ(d.string("five", std::nullopt, 5), "abcde");
  EXPECT_EQ(d.string("emoji", std::nullopt, 5), emoji);
  expectBadInput([&] { d.string("emoji", std::nullopt, 4); });
  expectBadInput([&] { d.string("six", std::nullopt, 5); });
  expectBadInput([&] { d.string("n", std::nullopt, 5); });
  expectBadInput([&] { d.string("absent", std::nullopt, 5); });
  EXPECT_EQ(d.string("absent", "fallback", 100), "fallback");
  expectBadInput([&] { d.string("null", "fallback", 100); });
}

TEST(DictionaryInteger, RangeDefaultAndKinds) {
  EXPECT_EQ(Dictionary(args("{}")).integer("k", 10, 1, 50), 10);
  EXPECT_EQ(Dictionary(args(R"({"k": 7.0})")).integer("k", 10, 1, 50), 7);
  EXPECT_EQ(Dictionary(args(R"({"k": 50})")).integer("k", std::nullopt, 1, 50), 50);
  EXPECT_EQ(Dictionary(args(R"({"k": -3})")).integer("k", std::nullopt, -10, 0), -3);
  for (const char* bad : {R"({"k": 7.5})", R"({"k": 0})", R"({"k": 51})", R"({"k": true})", R"({"k": "7"})",
                          R"({"k": null})", "{}"}) {
    SCOPED_TRACE(bad);
    expectBadInput([&] { Dictionary(args(bad)).integer("k", std::nullopt, 1, 50); });
  }
  // The range applies to a fallback too.
  expectBadInput([&] { Dictionary(args("{}")).integer("k", 99, 1, 50); });
  // 2^63 is within a double's reading of INT64_MAX but does not fit.
  expectBadInput(
      [&] { Dictionary(args(R"({"k": 9223372036854775808})")).integer("k", std::nullopt, 0, INT64_MAX); });
}

TEST(DictionaryNumberAndBoolean, KindsNeverMix) {
  Json a = {{"t", true}, {"one", 1}, {"half", 0.5}, {"s", "1"}};
  Dictionary d(a);
  EXPECT_EQ(d.number("half", std::nullopt), 0.5);
  EXPECT_EQ(d.number("absent", 2.5), 2.5);
  expectBadInput([&] { d.number("t", std::nullopt); });
  expectBadInput([&] { d.number("s", std::nullopt); });
  EXPECT_TRUE(d.boolean("t"));
  expectBadInput([&] { d.boolean("one"); });
  expectBadInput([&] { d.boolean("s"); });
  expectBadInput([&] { d.boolean("absent"); });
}

TEST(DictionaryDate, BothInternetFormsAndNothingElse) {
  struct Case {
    const char* text;
    std::optional<sys_time<milliseconds>> expected;
  };
  auto at = [](int y, unsigned m, unsigned d, int h, int mi, int s, int ms) {
    return sys_days(year(y) / m / d) + hours(h) + minutes(mi) + seconds(s) + milliseconds(ms);
  };
  const Case cases[] = {
      {"2025-03-01T09:30:00Z", at(2025, 3, 1, 9, 30, 0, 0)},
      {"2025-03-01T09:30:00.250+01:00", at(2025, 3, 1, 8, 30, 0, 250)},
      {"2025-03-01T09:30:00-05:00", at(2025, 3, 1, 14, 30, 0, 0)},
      {"2024-02-29T23:59:59.5Z", at(2024, 2, 29, 23, 59, 59, 500)},
      {"2025-03-01", std::nullopt},
      {"2025-03-01T09:30:00", std::nullopt},
      {"2025-03-01 09:30:00Z", std::nullopt},
      {"2025-03-01t09:30:00z", std::nullopt},
      {"2025-02-29T09:30:00Z", std::nullopt},
      {"2025-03-01T24:00:00Z", std::nullopt},
      {"2025-03-01T09:30:00.Z", std::nullopt},
      {"2025-03-01T09:30:00+0100", std::nullopt},
      {" 2025-03-01T09:30:00Z", std::nullopt},
      {"2025-03-01T09:30:00Z ", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Json a = {{"d", c.text}};
    if (c.expected) {
      EXPECT_EQ(Dictionary(a).date("d"), *c.expected);
    } else {
      expectBadInput([&] { Dictionary(a).date("d"); });
    }
  }
  expectBadInput([] { Dictionary(Json::parse(R"({"d": 5})")).date("d"); });
}

}  // namespace
}  // namespace vantle
