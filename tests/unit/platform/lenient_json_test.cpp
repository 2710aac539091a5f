// The two delay rules of the state files: most delays (an element's answer, an app's launch, a
// capture script's steps) take any number and are held at a ceiling; a declared change's delay
// must be written as an integer and is not held.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/lenient_json.h"

namespace vantle::platform {
namespace {

struct DelayCase {
  const char* declared;  // the object's JSON text
  int64_t held;          // lenient::delayMs with a ceiling of 1000
  int64_t integerOnly;   // lenient::integerDelayMs
};

TEST(LenientJsonTest, EachDelayRuleKeepsItsAnswerForEdgeValues) {
  const DelayCase cases[] = {
      {R"({})", 0, 0},
      {R"({"d": "5"})", 0, 0},
      {R"({"d": true})", 0, 0},
      {R"({"d": null})", 0, 0},
      {R"({"d": -3})", 0, 0},
      {R"({"d": -0.5})", 0, 0},
      {R"({"d": 0})", 0, 0},
      {R"({"d": 7})", 7, 7},
      {R"({"d": 1.5})", 1, 0},
      {R"({"d": 5.0})", 5, 0},
      {R"({"d": 2500})", 1000, 2500},
      {R"({"d": 1e300})", 1000, 0},
      {R"({"d": 9223372036854775807})", 1000, INT64_MAX},
      {R"({"d": 9223372036854775808})", 1000, 0},
      {R"({"d": 18446744073709551615})", 1000, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.declared);
    const auto declared = parseJson(c.declared);
    ASSERT_TRUE(declared);
    EXPECT_EQ(lenient::delayMs(*declared, "d", 1000), c.held);
    EXPECT_EQ(lenient::integerDelayMs(*declared, "d"), c.integerOnly);
  }
}

}  // namespace
}  // namespace vantle::platform
