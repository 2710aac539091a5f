#include "mac_helper/argument_stages.h"

#include <string>

#include "input/input_plan.h"
#include "personal/signin_call.h"

namespace vantle {
namespace {

// Every point from 0 to 20,000 that the action shape admits lies inside these bounds.
constexpr ScreenRect kSchemaBounds{0, 0, 20'001, 20'001};

void inputPlanStage(const std::string&, const Json& args) {
  [[maybe_unused]] InputPlan plan(args, kSchemaBounds);
}

void signinCallStage(const std::string& op, const Json& args) {
  [[maybe_unused]] SigninCall call(op, args);
}

}  // namespace

RequestSchema::Stages helperArgumentStages() {
  RequestSchema::Stages stages{{"input.run", inputPlanStage}};
  for (auto op : SigninCall::ops) stages.emplace(std::string(op), signinCallStage);
  return stages;
}

}  // namespace vantle
