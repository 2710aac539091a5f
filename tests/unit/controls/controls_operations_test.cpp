// The controls table: what each row reads from its checked arguments (defaults included), and the
// refusals of reading, which come at admit time before any service is asked.
#include "controls/controls_operations.h"

#include <gtest/gtest.h>

#include "core/helper_failure.h"
#include "core/schema.h"
#include "run_task.h"

namespace vantle {
namespace {

// Services that keep the arguments they were called with.
struct Seen {
  // An empty optional means the service was never reached, which the refusal test relies on. A
  // later call overwrites the earlier arguments as a whole.
  std::optional<ControlsReadArgs> read;
  std::optional<ControlTarget> press;
  std::optional<TreeArgs> tree;
  std::optional<MenusArgs> menus;
  std::optional<GuideFindArgs> find;
};

// The coroutine finishes at once with an empty object, so runTask has something to complete and
// the answer itself plays no part.
Awaitable<Json> answered() {
  co_return Json::object();
}

// The three fakes share one Seen by reference. The arguments are stored when the method is called,
// not when the returned task is awaited, because these methods are not coroutines themselves.
struct KeepingControls final : ControlsService {
  Seen& seen;
  explicit KeepingControls(Seen& s) : seen(s) {}
  Awaitable<Json> read(ControlsReadArgs args) override {
    seen.read = args;
    return answered();
  }
  Awaitable<Json> press(ControlTarget target) override {
    seen.press = target;
    return answered();
  }
  // These three drop their arguments. A test of what set, focus or open receives needs a new field
  // in Seen first.
  Awaitable<Json> set(ControlSetArgs) override { return answered(); }
  Awaitable<Json> focus(ControlTarget) override { return answered(); }
  Awaitable<Json> open(OpenArgs) override { return answered(); }
  void stop() override {}
};

// Only tree and menus record here; the rest return empty answers to satisfy the interface.
struct KeepingAccessibility final : AccessibilityService {
  Seen& seen;
  explicit KeepingAccessibility(Seen& s) : seen(s) {}
  Json displays() override { return {}; }
  Awaitable<Json> tree(TreeArgs args) override {
    seen.tree = args;
    return answered();
  }
  Json apps() override { return {}; }
  Json front() override { return {}; }
  Awaitable<Json> menus(MenusArgs args) override {
    seen.menus = args;
    return answered();
  }
  std::string frontBundleId() override { return ""; }
};

// Of the guide's methods only find keeps what it was given.
struct KeepingGuide final : GuideService {
  Seen& seen;
  explicit KeepingGuide(Seen& s) : seen(s) {}
  Json windows() override { return {}; }
  bool touchId() override { return false; }
  Awaitable<Json> find(GuideFindArgs args) override {
    seen.find = args;
    return answered();
  }
};

class ControlsOperations : public ::testing::Test {
 protected:
  // Admits `args` for `op` and runs the call (which only records); a refusal is returned.
  std::optional<HelperFailure> call(std::string_view op, const Json& args) {
    // Both admit and the run sit inside the try, so a refusal from either comes back the same way.
    // What shows that it came early is that Seen stays empty.
    try {
      OperationCall call = schema.admit(op, args);
      test_support::runTask(call(Emit()));
    } catch (const HelperFailure& refusal) {
      return refusal;
    }
    return std::nullopt;
  }

  // Declaration order is construction order: the fakes bind to seen, and the schema is built from
  // the fakes, so none of these may move above what it uses.
  Seen seen;
  KeepingControls controls{seen};
  KeepingAccessibility accessibility{seen};
  KeepingGuide guide{seen};
  RequestSchema schema{controlsOperations(controls, accessibility, guide)};
};

TEST_F(ControlsOperations, ReadsDefaultsAndValuesOnce) {
  // Each call is asserted before the recorded arguments are read, since a refused call would leave
  // the optional empty or still holding older values.
  ASSERT_FALSE(call("ax.controls", Json::object()));
  // A missing app stays unset and does not become an empty string, while the line limit falls back
  // to 300.
  EXPECT_FALSE(seen.read->app);
  EXPECT_EQ(seen.read->maxLines, 300);
  ASSERT_FALSE(call("ax.controls", {{"app", "Mail"}, {"maxLines", 1000}}));
  EXPECT_EQ(seen.read->app, "Mail");
  EXPECT_EQ(seen.read->maxLines, 1000);

  ASSERT_FALSE(call("ax.tree", Json::object()));
  EXPECT_EQ(seen.tree->maxNodes, 200u);
  ASSERT_FALSE(call("ax.menus", {{"app", "Safari"}}));
  EXPECT_EQ(seen.menus->app, "Safari");
  EXPECT_EQ(seen.menus->maxItems, 2000u);

  ASSERT_FALSE(call("ax.press", {{"app", "Mail"}, {"find", {{"name", "Send"}}}}));
  EXPECT_EQ(seen.press->app, "Mail");
  ASSERT_TRUE(seen.press->find);
  EXPECT_EQ(seen.press->find->name, "Send");
  // A find that gives only a name leaves role empty and nth at 0.
  EXPECT_EQ(seen.press->find->role, "");
  EXPECT_EQ(seen.press->find->nth, 0);
  // The menu path alone counts as naming a control, and command is read beside it.
  ASSERT_FALSE(call("ax.press", {{"menu", {"File", "New"}}, {"command", true}}));
  EXPECT_EQ(seen.press->menu, (std::vector<std::string>{"File", "New"}));
  EXPECT_TRUE(seen.press->command);

  ASSERT_FALSE(call("guide.find", {{"app", "com.apple.mail"}, {"title", "Send"}}));
  EXPECT_EQ(seen.find->title, "Send");
  // A guide search by title leaves the identifier unset, and reveal is off unless asked for.
  EXPECT_FALSE(seen.find->identifier);
  EXPECT_FALSE(seen.find->reveal);
}

TEST_F(ControlsOperations, ReadingRefusesBeforeAnyServiceIsAsked) {
  // Naming no control and naming two get the same message, and so do opening nothing and opening
  // both an app and a link. "://x" fails because nothing stands before the colon, and "FILE:"
  // shows that the scheme is compared without regard to case.
  const struct {
    const char* op;
    Json args;
    const char* message;
  } cases[] = {
      {"ax.press", Json::object(), "Name one control: a ref, find or a menu path."},
      {"ax.press", {{"ref", "c1ab"}, {"menu", {"File"}}}, "Name one control: a ref, find or a menu path."},
      {"ax.set", {{"text", "x"}}, "Name one control: a ref, find or a menu path."},
      {"ax.focus", {{"ref", "c1ab"}, {"find", {{"name", "x"}}}}, "Name one control: a ref, find or a menu path."},
      {"apps.openBackground", Json::object(), "Open an app or a link."},
      {"apps.openBackground", {{"app", "Mail"}, {"url", "https://x.test"}}, "Open an app or a link."},
      {"apps.openBackground", {{"url", "no scheme"}}, "That is not a link."},
      {"apps.openBackground", {{"url", "://x"}}, "That is not a link."},
      {"apps.openBackground", {{"url", "FILE:///etc/passwd"}}, "Open a file with computer_apps open_file."},
      {"guide.find", {{"app", "com.apple.mail"}, {"role", "AXButton"}}, "Name the control by identifier or title."},
  };
  for (const auto& c : cases) {
    auto refusal = call(c.op, c.args);
    // This stops the test before the dereference below if a row was admitted after all.
    ASSERT_TRUE(refusal) << c.op << " " << c.args;
    EXPECT_EQ(*refusal, HelperFailure("bad_input", c.message)) << c.op << " " << c.args;
  }
  // press and find are the recording services among the operations in the table, so these two show
  // that a refused call never reached them.
  EXPECT_FALSE(seen.press);
  EXPECT_FALSE(seen.find);
}

}  // namespace
}  // namespace vantle
