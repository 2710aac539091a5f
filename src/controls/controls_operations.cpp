#include "controls/controls_operations.h"

#include "core/helper_failure.h"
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
  rows.push_back(typedOperation(
      "ax.tree", [] { return map({{"app", Field::oneOf({"front"})}, {"maxNodes", integer(1, 500)}}, {}); },
      TreeArgs::read, [accessibility](TreeArgs args, Emit) { return accessibility->tree(args); }));
  rows.push_back(typedOperation(
      "ax.menus", [] { return map({{"app", text(1, 1'024)}, {"maxItems", integer(1, 2'000)}}, {"app"}); },
      MenusArgs::read, [accessibility](MenusArgs args, Emit) { return accessibility->menus(std::move(args)); }));
}

void addControls(std::vector<Operation>& rows, ControlsService* controls) {
  rows.push_back(typedOperation(
      "ax.controls", [] { return map({{"app", text(1, 1'024)}, {"maxLines", integer(1, 1'000)}}, {}); },
      ControlsReadArgs::read,
      [controls](ControlsReadArgs args, Emit) { return controls->read(std::move(args)); }));
  rows.push_back(typedOperation(
      "ax.press",
      [] {
        return map(with(controlTarget(), {{"menu", arrayOf(text(1, 200), 1, 8)}, {"command", Field::boolean()}}),
                   {});
      },
      [](const Json& args) { return ControlTarget::read(args, true); },
      [controls](ControlTarget target, Emit) { return controls->press(std::move(target)); }));
  rows.push_back(typedOperation(
      "ax.set", [] { return map(with(controlTarget(), {{"text", text(0, 5'000)}}), {"text"}); },
      ControlSetArgs::read, [controls](ControlSetArgs args, Emit) { return controls->set(std::move(args)); }));
  rows.push_back(typedOperation(
      "ax.focus", [] { return map(controlTarget(), {}); },
      [](const Json& args) { return ControlTarget::read(args, false); },
      [controls](ControlTarget target, Emit) { return controls->focus(std::move(target)); }));
  rows.push_back(typedOperation(
      "apps.openBackground", [] { return map({{"app", text(1, 1'024)}, {"url", text(1, 4'096)}}, {}); },
      OpenArgs::read, [controls](OpenArgs args, Emit) { return controls->open(std::move(args)); }));
}

void addGuide(std::vector<Operation>& rows, GuideService* guide) {
  rows.push_back(plainOperation("guide.windows", [guide](Emit) -> Awaitable<Json> { co_return guide->windows(); }));
  rows.push_back(plainOperation("guide.touchId", [guide](Emit) -> Awaitable<Json> {
    bool available = co_await runtime::offload([guide] { return guide->touchId(); });
    co_return Json{{"touchId", available}};
  }));
  rows.push_back(typedOperation("guide.find",
                               [] {
                                 return map(
                                     {
                                         {"app", text(1, 200)},
                                         {"identifier", text(1, 200)},
                                         {"title", text(1, 200)},
                                         {"role", text(1, 64)},
                                         {"reveal", Field::boolean()},
                                     },
                                     {"app"});
                               },
                                GuideFindArgs::read,
                                [guide](GuideFindArgs args, Emit) { return guide->find(std::move(args)); }));
}

}  // namespace

ControlTarget ControlTarget::read(const Json& args, bool menuAllowed) {
  ControlTarget target;
  target.app = optionalText(args, "app");
  target.ref = optionalText(args, "ref");
  if (auto find = args.find("find"); find != args.end()) {
    target.find = ControlFind{find->value("role", ""), find->value("name", ""), find->value("nth", int64_t{0})};
  }
  if (auto menu = args.find("menu"); menu != args.end()) target.menu = menu->get<std::vector<std::string>>();
  target.command = args.value("command", false);
  const int named = target.ref.has_value() + target.find.has_value() + target.menu.has_value();
  if (named != 1 || (!menuAllowed && target.menu))
    throw HelperFailure("bad_input", "Name one control: a ref, find or a menu path.");
  return target;
}

ControlsReadArgs ControlsReadArgs::read(const Json& args) {
  return {optionalText(args, "app"), args.value("maxLines", 300)};
}

ControlSetArgs ControlSetArgs::read(const Json& args) {
  return {ControlTarget::read(args, false), args.at("text").get<std::string>()};
}

namespace {

// The scheme of a link, when the text parses as one: letters first, then letters, digits, "+",
// "-" and "."; and no white space or control characters anywhere.
std::optional<std::string> schemeOf(const std::string& text) {
  for (unsigned char c : text) {
    if (c <= 0x20 || c == 0x7F) return std::nullopt;
  }
  auto colon = text.find(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = text[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!letter && (i == 0 || !other)) return std::nullopt;
  }
  return text.substr(0, colon);
}

}  // namespace

OpenArgs OpenArgs::read(const Json& args) {
  OpenArgs open{optionalText(args, "app"), optionalText(args, "url")};
  if (open.app.has_value() == open.url.has_value()) throw HelperFailure("bad_input", "Open an app or a link.");
  if (open.url) {
    auto scheme = schemeOf(*open.url);
    if (!scheme) throw HelperFailure("bad_input", "That is not a link.");
    std::string lower = *scheme;
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (lower == "file") throw HelperFailure("bad_input", "Open a file with computer_apps open_file.");
  }
  return open;
}

TreeArgs TreeArgs::read(const Json& args) {
  return {args.value("maxNodes", std::size_t{200})};
}

MenusArgs MenusArgs::read(const Json& args) {
  return {args.at("app").get<std::string>(), args.value("maxItems", std::size_t{2000})};
}

GuideFindArgs GuideFindArgs::read(const Json& args) {
  GuideFindArgs find{args.at("app").get<std::string>(), optionalText(args, "identifier"), optionalText(args, "title"),
                     optionalText(args, "role"), args.value("reveal", false)};
  if (!find.identifier && !find.title) throw HelperFailure("bad_input", "Name the control by identifier or title.");
  return find;
}

std::vector<Operation> controlsOperations(ControlsService& controls, AccessibilityService& accessibility,
                                          GuideService& guide) {
  std::vector<Operation> rows;
  addQueries(rows, &accessibility);
  addControls(rows, &controls);
  addGuide(rows, &guide);
  return rows;
}

}  // namespace vantle
