#include "platform/text_rules.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "platform/loadable_module.h"

namespace vantle {
namespace {

// A module that cannot be used gives no rules (the callers fall back to plain bytes); any other
// failure of the load reaches the caller, whose request fails alone, instead of ending the process.
TEST(TextRules, OnlyAnUnavailableModuleMeansNoRules) {
  EXPECT_EQ(
      platform::rulesOf([]() -> platform::TextRulesFactory { throw platform::ModuleUnavailable("gone"); }),
      nullptr);
  EXPECT_THROW(platform::rulesOf([]() -> platform::TextRulesFactory { throw std::bad_alloc(); }),
               std::bad_alloc);
  EXPECT_THROW(platform::rulesOf([]() -> platform::TextRulesFactory { throw std::logic_error("broken"); }),
               std::logic_error);
  EXPECT_THROW(platform::rulesOf([] {
                 return static_cast<platform::TextRulesFactory>(
                     []() -> const platform::TextRules* { throw std::runtime_error("the factory failed"); });
               }),
               std::runtime_error);
}

}  // namespace
}  // namespace vantle
