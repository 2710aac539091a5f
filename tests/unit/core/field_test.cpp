#include "core/field.h"

#include <gtest/gtest.h>

#include "core/helper_failure.h"

namespace vantle {
namespace {

bool accepts(const Field& f, const Json& v) {
  try {
    f.check(v);
    return true;
  } catch (const HelperFailure& failure) {
    EXPECT_EQ(failure, HelperFailure::badInput());
    return false;
  }
}

struct Case {
  Json value;
  bool ok;
};

void expectCases(const Field& f, const std::vector<Case>& cases) {
  for (const auto& c : cases) EXPECT_EQ(accepts(f, c.value), c.ok) << c.value.dump();
}

std::string repeat(const std::string& unit, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += unit;
  return s;
}

TEST(FieldString, CountsUtf16UnitsAndRefusesNul) {
  expectCases(Field::string(200, 1), {
                                         {"", false},
                                         {std::string(200, 'a'), true},
                                         {std::string(201, 'a'), false},
                                         {repeat("😀", 100), true},   // 200 units
                                         {repeat("😀", 101), false},  // 202 units
                                         {repeat("é", 200), true},   // two bytes, one unit each
                                         {std::string("ab\0cd", 5), false},
                                         {5, false},
                                         {nullptr, false},
                                     });
  expectCases(Field::string(100, 0), {{"", true}});
  expectCases(Field::string(36, 36), {{std::string(35, 'a'), false}, {std::string(36, 'a'), true}});
}

TEST(FieldNumber, BoundsIntegralityAndKinds) {
  expectCases(Field::number(1, 50, true), {
                                              {1, true},
                                              {50, true},
                                              {7.0, true},
                                              {0, false},
                                              {51, false},
                                              {7.5, false},
                                              {true, false},
                                              {"7", false},
                                          });
  expectCases(Field::number(-90, 90, false), {{45.25, true}, {-90, true}, {-90.5, false}, {"45", false}});
  expectCases(Field::number(0, 9007199254740991.0, true),
              {{9007199254740991ULL, true}, {9007199254740992ULL, false}, {-1, false}});
}

TEST(FieldOneOf, ExactWords) {
  expectCases(Field::oneOf({"click", "move", "wait"}),
              {{"move", true}, {"Move", false}, {"jump", false}, {1, false}, {Json::array({"move"}), false}});
}

TEST(FieldArray, CountsBeforeElements) {
  Field f = Field::array(Field::string(20, 1), 6, 1);
  expectCases(f, {
                     {Json::array(), false},
                     {Json::array({"a"}), true},
                     {Json::array({"a", "b", "c", "d", "e", "f"}), true},
                     {Json::array({"a", "b", "c", "d", "e", "f", "g"}), false},
                     {Json::array({""}), false},
                     {Json::array({"a", 1}), false},
                     {Json::object(), false},
                 });
}

TEST(FieldObject, DeclaredKeysRequiredKeysAndNull) {
  Field f = Field::object({{"id", Field::string(10, 1)},
                           {"note", Field::string(10, 0)},
                           {"before", Field::nullable(Field::string(10, 1))}},
                          {"id"});
  expectCases(f, {
                     {{{"id", "a"}}, true},
                     {{{"id", "a"}, {"note", ""}}, true},
                     {{{"id", "a"}, {"extra", 1}}, false},
                     {{{"note", "x"}}, false},
                     {{{"id", "a"}, {"note", nullptr}}, false},
                     {{{"id", "a"}, {"before", nullptr}}, true},
                     {{{"id", "a"}, {"before", ""}}, false},
                     {{{"id", nullptr}}, false},
                     {Json::array(), false},
                     {"id", false},
                 });
  expectCases(Field::object({}, {}), {{Json::object(), true}, {{{"limit", 1}}, false}});
}

TEST(FieldJson, MeasuresCompactSerialisation) {
  Field f = Field::json(1'000'000);
  // {"k":"…"} is 8 bytes around the text; "/" counts one byte (not escaped).
  auto sized = [](std::size_t total) { return Json{{"k", "/" + std::string(total - 9, 'a')}}; };
  ASSERT_EQ(sized(1'000'000).dump().size(), 1'000'000u);
  expectCases(f, {
                     {sized(1'000'000), true},
                     {sized(1'000'001), false},
                     {Json::array({sized(100)}), false},
                     {"text", false},
                     {nullptr, false},
                     {Json::object(), true},
                 });
  // A map holding text that cannot be written as JSON is refused, not thrown through.
  EXPECT_FALSE(accepts(f, Json{{"k", std::string("\xff\xfe")}}));
}

TEST(FieldBoolean, OnlyTrueAndFalse) {
  expectCases(Field::boolean(), {{true, true}, {false, true}, {1, false}, {0, false}, {"true", false}});
}

TEST(FieldDate, InternetDateTimesOfAtMost64Units) {
  expectCases(Field::date(), {
                                 {"2025-03-01T09:30:00Z", true},
                                 {"2025-03-01T09:30:00.250Z", true},
                                 {"2025-03-01T09:30:00+02:00", true},
                                 {"2025-03-01", false},
                                 {"2025-03-01 09:30:00Z", false},
                                 {"2025-03-01T09:30:00", false},
                                 {"2025-03-01T09:30:00.1234567890Z", false},
                                 {std::string(65, '2'), false},
                                 {"", false},
                                 {20250301, false},
                             });
}

TEST(FieldPath, AbsoluteOnly) {
  expectCases(Field::path(), {
                                 {"/", true},
                                 {"/..", true},
                                 {"relative/file.pdf", false},
                                 {"", false},
                                 {"/" + std::string(4095, 'a'), true},
                                 {"/" + std::string(4096, 'a'), false},
                                 {std::string("/a\0b", 4), false},
                             });
}

}  // namespace
}  // namespace vantle
