// The helper's schema with its argument stages: what the shapes admit and the stages refuse.
#include "mac_helper/argument_stages.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/helper_failure.h"
#include "core/schema.h"

namespace vantle {
namespace {

bool accepts(const std::string& op, const Json& args) {
  try {
    RequestSchema::validate(op, args);
    return true;
  } catch (const HelperFailure& f) {
    EXPECT_EQ(f, HelperFailure::badInput());
    return false;
  }
}

class ArgumentStagesTest : public ::testing::Test {
 protected:
  void SetUp() override { RequestSchema::setStages(helperArgumentStages()); }
  void TearDown() override { RequestSchema::setStages({}); }
};

TEST_F(ArgumentStagesTest, CoverTheInputPlanAndEverySigninOperation) {
  const auto stages = helperArgumentStages();
  std::set<std::string> ops;
  for (const auto& [op, stage] : stages) ops.insert(op);
  EXPECT_EQ(ops, (std::set<std::string>{"input.run", "signins.save", "signins.read", "signins.delete",
                                        "signins.deleteAll", "signins.places"}));
}

TEST_F(ArgumentStagesTest, RefuseWhatTheShapeAdmits) {
  // A click without its point passes the shape and fails in the plan.
  EXPECT_FALSE(accepts("input.run", {{"display", 0}, {"actions", {{{"type", "click"}}}}}));
  EXPECT_FALSE(accepts("input.run", {{"display", 0}, {"actions", {{{"type", "key"}, {"keys", {"f20"}}}}}}));
  EXPECT_TRUE(accepts("input.run", {{"display", 0}, {"actions", {{{"type", "click"}, {"x", 1}, {"y", 2}}}}}));
  // An org of 36 characters that is not a lower-case UUID fails in the sign-in stage.
  const Json place = {{"org", "0f8e5c1a-2b3c-4d5e-8f90-a1b2c3d4e5f6"},
                      {"member", "11111111-2222-4333-8444-555555555555"},
                      {"scheme", "https"},
                      {"host", "example.com"},
                      {"port", 443}};
  EXPECT_TRUE(accepts("signins.read", place));
  Json read = place;
  read["org"] = "0F8E5C1A-2B3C-4D5E-8F90-A1B2C3D4E5F6";
  EXPECT_FALSE(accepts("signins.read", read));
  read = place;
  read["scheme"] = "http";
  EXPECT_FALSE(accepts("signins.read", read));
  read["host"] = "localhost";
  EXPECT_TRUE(accepts("signins.read", read));
}

}  // namespace
}  // namespace vantle
