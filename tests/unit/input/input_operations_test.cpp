// The input table: what each row reads from its checked arguments, and the input plan's refusals,
// which come at admit time before any service is asked.
#include "input/input_operations.h"

#include <gtest/gtest.h>

#include "core/helper_failure.h"
#include "core/schema.h"
#include "run_task.h"

namespace vantle {
namespace {

Awaitable<Json> answered() {
  co_return Json::object();
}

struct KeepingInput final : InputService {
  std::optional<InputRunArgs> run_;
  Json idle() override { return {}; }
  Awaitable<Json> run(InputRunArgs args) override {
    run_ = std::move(args);
    return answered();
  }
  Json release() override { return {}; }
};

struct KeepingWatch final : WatchService {
  std::optional<WatchStartArgs> started;
  std::string stopped;
  Awaitable<Json> start(WatchStartArgs args, Emit) override {
    started = std::move(args);
    return answered();
  }
  Json stop(const std::string& id) override {
    stopped = id;
    return {};
  }
  Json done(const std::string&) override { return {}; }
};

struct KeepingFront final : FrontBackService {
  std::optional<FrontBackArgs> given;
  Awaitable<Json> giveBack(FrontBackArgs args) override {
    given = args;
    return answered();
  }
  Json presses() override { return {}; }
};

class InputOperations : public ::testing::Test {
 protected:
  // Admits `args` for `op` and runs the call (which only records); a refusal is returned.
  std::optional<HelperFailure> call(std::string_view op, const Json& args) {
    try {
      OperationCall call = schema.admit(op, args);
      test_support::runTask(call(Emit()));
    } catch (const HelperFailure& refusal) {
      return refusal;
    }
    return std::nullopt;
  }

  KeepingInput input;
  KeepingWatch watch;
  KeepingFront front;
  RequestSchema schema{inputOperations(input, watch, front)};
};

TEST_F(InputOperations, ReadsEveryRequiredValueOnce) {
  ASSERT_FALSE(call("watch.start", {{"sessionId", "w1"}, {"maxSeconds", 5}, {"pictureEveryMs", 1000}, {"folder", "/d"}}));
  EXPECT_EQ(watch.started->sessionId, "w1");
  EXPECT_EQ(watch.started->maxSeconds, 5);
  EXPECT_EQ(watch.started->pictureEveryMs, 1000);
  EXPECT_EQ(watch.started->folder, "/d");
  ASSERT_FALSE(call("watch.stop", {{"sessionId", "w1"}}));
  EXPECT_EQ(watch.stopped, "w1");
  // Each of the four is required: none is made up by the service.
  EXPECT_EQ(call("watch.start", {{"sessionId", "w1"}, {"folder", "/d"}}), HelperFailure::badInput());

  ASSERT_FALSE(call("apps.frontBack", {{"at", 1'700'000'000'123}, {"withinMs", 250}}));
  EXPECT_EQ(front.given->atMs, 1'700'000'000'123);
  EXPECT_EQ(front.given->withinMs, 250);

  ASSERT_FALSE(call("input.run", {{"display", 1}, {"actions", {{{"type", "key"}, {"keys", {"CMD", "a"}}}}}}));
  EXPECT_EQ(input.run_->display, 1);
  ASSERT_EQ(input.run_->actions.size(), 1u);
  EXPECT_EQ(input.run_->actions[0].kind, InputAction::Kind::key);
  EXPECT_EQ(input.run_->actions[0].keys.codes.size(), 2u);
}

TEST_F(InputOperations, ThePlansRefusalsComeAtAdmitAndPointsStayForTheDisplay) {
  EXPECT_EQ(call("input.run", {{"display", 0}, {"actions", {{{"type", "key"}, {"keys", {"nokey"}}}}}}),
            HelperFailure::badInput());
  EXPECT_EQ(call("input.run", {{"display", 0}, {"actions", {{{"type", "click"}, {"x", 1}}}}}),
            HelperFailure::badInput());
  EXPECT_EQ(call("input.run", {{"display", 0}, {"actions", {{{"type", "wait"}}}}}), HelperFailure::badInput());
  EXPECT_FALSE(input.run_);
  // Whether a point lies on the display is known only once the display is: it is read as given.
  ASSERT_FALSE(call("input.run", {{"display", 0}, {"actions", {{{"type", "move"}, {"x", 20000}, {"y", 3}}}}}));
  EXPECT_EQ(input.run_->actions[0].at, (ScreenPoint{20000, 3}));
}

}  // namespace
}  // namespace vantle
