#include "controls/controls_operations.h"

#include "core/shapes.h"
#include "runtime/main_loop.h"

namespace vantle {
namespace {

using namespace shapes;

// The keys that name the control an action acts on.
Members controlTarget() {
  return {
      {"app", text(1, 1'024)},
      {"ref", text(2, 16)},
      {"find", map({{"role", text(0, 40)}, {"name", text(0, 200)}, {"nth", integer(1, 50)}}, {})},
  };
}

void addQueries(std::vector<Operation>& rows, AccessibilityService* accessibility) {
  rows.push_back(plainOperation("screen.displays", [accessibility](Emit) -> Awaitable<Json> {
    co_return accessibility->displays();
  }));
  rows.push_back(plainOperation("apps.list", [accessibility](Emit) -> Awaitable<Json> {
    co_return accessibility->apps();
  }));
  rows.push_back(plainOperation("apps.front", [accessibility](Emit) -> Awaitable<Json> {
    co_return accessibility->front();
  }));
  rows.push_back(jsonOperation("ax.tree",
                               map({{"app", Field::oneOf({"front"})}, {"maxNodes", integer(1, 500)}}, {}),
                               [accessibility](Json args, Emit) { return accessibility->tree(std::move(args)); }));
  rows.push_back(jsonOperation("ax.menus", map({{"app", text(1, 1'024)}, {"maxItems", integer(1, 2'000)}}, {"app"}),
                               [accessibility](Json args, Emit) { return accessibility->menus(std::move(args)); }));
}

void addControls(std::vector<Operation>& rows, ControlsService* controls) {
  rows.push_back(jsonOperation("ax.controls", map({{"app", text(1, 1'024)}, {"maxLines", integer(1, 1'000)}}, {}),
                               [controls](Json args, Emit) { return controls->read(std::move(args)); }));
  rows.push_back(jsonOperation(
      "ax.press",
      map(with(controlTarget(), {{"menu", arrayOf(text(1, 200), 1, 8)}, {"command", Field::boolean()}}), {}),
      [controls](Json args, Emit) { return controls->press(std::move(args)); }));
  rows.push_back(jsonOperation("ax.set", map(with(controlTarget(), {{"text", text(0, 5'000)}}), {"text"}),
                               [controls](Json args, Emit) { return controls->set(std::move(args)); }));
  rows.push_back(jsonOperation("ax.focus", map(controlTarget(), {}),
                               [controls](Json args, Emit) { return controls->focus(std::move(args)); }));
  rows.push_back(jsonOperation("apps.openBackground", map({{"app", text(1, 1'024)}, {"url", text(1, 4'096)}}, {}),
                               [controls](Json args, Emit) { return controls->open(std::move(args)); }));
}

void addGuide(std::vector<Operation>& rows, GuideService* guide) {
  rows.push_back(plainOperation("guide.windows", [guide](Emit) -> Awaitable<Json> { co_return guide->windows(); }));
  rows.push_back(plainOperation("guide.touchId", [guide](Emit) -> Awaitable<Json> {
    bool available = co_await runtime::offload([guide] { return guide->touchId(); });
    co_return Json{{"touchId", available}};
  }));
  rows.push_back(jsonOperation("guide.find",
                               map(
                                   {
                                       {"app", text(1, 200)},
                                       {"identifier", text(1, 200)},
                                       {"title", text(1, 200)},
                                       {"role", text(1, 64)},
                                       {"reveal", Field::boolean()},
                                   },
                                   {"app"}),
                               [guide](Json args, Emit) { return guide->find(std::move(args)); }));
}

}  // namespace

std::vector<Operation> controlsOperations(ControlsService& controls, AccessibilityService& accessibility,
                                          GuideService& guide) {
  std::vector<Operation> rows;
  addQueries(rows, &accessibility);
  addControls(rows, &controls);
  addGuide(rows, &guide);
  return rows;
}

}  // namespace vantle
