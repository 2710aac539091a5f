#include "core/native_backend.h"

#include <map>
#include <string_view>

#include "bridge/bridge_service.h"
#include "controls/accessibility.h"
#include "core/arguments.h"
#include "core/pdf_text.h"
#include "core/text.h"
#include "permissions/permissions.h"
#include "personal/signin_call.h"
#include "runtime/main_loop.h"

namespace vantle {
namespace {

using Route = Awaitable<Json> (*)(NativeServices& s, Json args, Emit emit);

// "system_events" is read leniently: anything but a boolean counts as false.
bool systemEventsArgument(const Json& args) {
  auto it = args.find("system_events");
  return it != args.end() && it->is_boolean() && it->get<bool>();
}

// One row per operation that is not the bridge's. Captureless coroutine lambdas: each takes its
// arguments by value into its own frame.
const std::map<std::string_view, Route>& routes() {
  static const std::map<std::string_view, Route> table = {
      {"permissions.status",
       [](NativeServices& s, Json args, Emit) -> Awaitable<Json> {
         co_return co_await s.permissions->status(systemEventsArgument(args));
       }},
      {"permissions.request",
       [](NativeServices& s, Json args, Emit) -> Awaitable<Json> {
         std::string kind = Dictionary(args).string("kind", std::nullopt, 10'000);
         co_return co_await s.permissions->request(std::move(kind));
       }},
      {"contacts.search",
       [](NativeServices& s, Json args, Emit) -> Awaitable<Json> {
         co_return s.contacts->search(args, false);
       }},
      {"contacts.byName",
       [](NativeServices& s, Json args, Emit) -> Awaitable<Json> {
         co_return s.contacts->search(args, true);
       }},
      {"contacts.byHandles",
       [](NativeServices& s, Json args, Emit) -> Awaitable<Json> {
         co_return co_await s.contacts->byHandles(std::move(args));
       }},
      {"contacts.byHandlesStop",
       [](NativeServices& s, Json args, Emit) -> Awaitable<Json> {
         co_return s.contacts->byHandlesStop(args);
       }},
      {"contacts.snapshot",
       [](NativeServices& s, Json args, Emit) -> Awaitable<Json> {
         co_return co_await s.contacts->snapshot(std::move(args));
       }},
      {"contacts.snapshotStop",
       [](NativeServices& s, Json args, Emit) -> Awaitable<Json> {
         co_return s.contacts->snapshotStop(args);
       }},
      {"contacts.changes",
       [](NativeServices& s, Json args, Emit emit) -> Awaitable<Json> {
         co_return co_await s.contactChanges->start(std::move(args), std::move(emit));
       }},
      {"contacts.changesStop",
       [](NativeServices& s, Json args, Emit) -> Awaitable<Json> {
         s.contactChanges->end(Dictionary(args).string("streamId", std::nullopt, 64), "stopped");
         co_return Json{{"stopped", true}};
       }},
      {"contacts.upsert",
       [](NativeServices& s, Json args, Emit) -> Awaitable<Json> {
         co_return s.contacts->upsert(args);
       }},
      {"contacts.restore",
       [](NativeServices& s, Json args, Emit) -> Awaitable<Json> {
         co_return s.contacts->restore(args);
       }},
      {"calendar.list",
       [](NativeServices& s, Json, Emit) -> Awaitable<Json> { co_return s.calendar->list(); }},
      {"calendar.events",
       [](NativeServices& s, Json args, Emit) -> Awaitable<Json> {
         co_return s.calendar->events(args);
       }},
      {"calendar.create",
       [](NativeServices& s, Json args, Emit) -> Awaitable<Json> {
         co_return s.calendar->change(args, "create");
       }},
      {"calendar.update",
       [](NativeServices& s, Json args, Emit) -> Awaitable<Json> {
         co_return s.calendar->change(args, "update");
       }},
      {"calendar.delete",
       [](NativeServices& s, Json args, Emit) -> Awaitable<Json> {
         co_return s.calendar->change(args, "delete");
       }},
      {"calendar.restore",
       [](NativeServices& s, Json args, Emit) -> Awaitable<Json> {
         co_return s.calendar->restore(args);
       }},
      {"input.idle", [](NativeServices& s, Json, Emit) -> Awaitable<Json> { co_return s.input->idle(); }},
      {"input.run",
       [](NativeServices& s, Json args, Emit) -> Awaitable<Json> {
         co_return co_await s.input->run(std::move(args));
       }},
      {"input.release",
       [](NativeServices& s, Json, Emit) -> Awaitable<Json> {
         // Running control actions and Chrome set-up stop before held input is let go.
         s.controls->stop();
         s.chromeSwitch->stop();
         co_return s.input->release();
       }},
      {"pdf.text",
       [](NativeServices&, Json args, Emit) -> Awaitable<Json> { co_return PDFText::read(args); }},
      {"screen.displays",
       [](NativeServices& s, Json, Emit) -> Awaitable<Json> { co_return s.accessibility->displays(); }},
      {"ax.tree",
       [](NativeServices& s, Json args, Emit) -> Awaitable<Json> {
         co_return co_await s.accessibility->tree(std::move(args));
       }},
      {"apps.list",
       [](NativeServices& s, Json, Emit) -> Awaitable<Json> { co_return s.accessibility->apps(); }},
      {"apps.front",
       [](NativeServices& s, Json, Emit) -> Awaitable<Json> { co_return s.accessibility->front(); }},
      {"guide.windows",
       [](NativeServices& s, Json, Emit) -> Awaitable<Json> { co_return s.guide->windows(); }},
      {"guide.touchId",
       [](NativeServices& s, Json, Emit) -> Awaitable<Json> {
         GuideApi* guide = s.guide.get();
         bool available = co_await runtime::offload([guide] { return guide->touchId(); });
         co_return Json{{"touchId", available}};
       }},
      {"guide.find",
       [](NativeServices& s, Json args, Emit) -> Awaitable<Json> { co_return s.guide->find(args); }},
      {"ax.menus",
       [](NativeServices& s, Json args, Emit) -> Awaitable<Json> {
         co_return co_await s.accessibility->menus(std::move(args));
       }},
      {"ax.controls",
       [](NativeServices& s, Json args, Emit) -> Awaitable<Json> {
         co_return co_await s.controls->read(std::move(args));
       }},
      {"ax.press",
       [](NativeServices& s, Json args, Emit) -> Awaitable<Json> {
         co_return co_await s.controls->press(std::move(args));
       }},
      {"ax.set",
       [](NativeServices& s, Json args, Emit) -> Awaitable<Json> {
         co_return co_await s.controls->set(std::move(args));
       }},
      {"ax.focus",
       [](NativeServices& s, Json args, Emit) -> Awaitable<Json> {
         co_return co_await s.controls->focus(std::move(args));
       }},
      {"apps.openBackground",
       [](NativeServices& s, Json args, Emit) -> Awaitable<Json> {
         co_return co_await s.controls->open(std::move(args));
       }},
      {"chrome.turnOnVantle",
       [](NativeServices& s, Json args, Emit) -> Awaitable<Json> {
         co_return co_await s.chromeSwitch->turnOnVantle(std::move(args));
       }},
      {"chrome.installVantle",
       [](NativeServices& s, Json args, Emit) -> Awaitable<Json> {
         co_return co_await s.chromeSwitch->installVantle(std::move(args));
       }},
      {"chrome.profiles",
       [](NativeServices& s, Json args, Emit) -> Awaitable<Json> {
         co_return co_await s.chromeSwitch->chromeProfiles(std::move(args));
       }},
      {"chrome.stop",
       [](NativeServices& s, Json, Emit) -> Awaitable<Json> {
         s.chromeSwitch->stop();
         co_return Json{{"stopped", true}};
       }},
      {"apps.frontBack",
       [](NativeServices& s, Json args, Emit) -> Awaitable<Json> {
         co_return co_await s.front->giveBack(std::move(args));
       }},
      {"apps.presses",
       [](NativeServices& s, Json, Emit) -> Awaitable<Json> { co_return s.front->presses(); }},
      {"browsers.front",
       [](NativeServices& s, Json, Emit) -> Awaitable<Json> {
         co_return Json{{"browser", isBrowserBundleId(s.accessibility->frontBundleId())}};
       }},
      {"watch.start",
       [](NativeServices& s, Json args, Emit emit) -> Awaitable<Json> {
         co_return co_await s.watch->start(std::move(args), std::move(emit));
       }},
      {"watch.stop",
       [](NativeServices& s, Json args, Emit) -> Awaitable<Json> { co_return s.watch->stop(args); }},
      {"watch.done",
       [](NativeServices& s, Json args, Emit) -> Awaitable<Json> { co_return s.watch->done(args); }},
  };
  return table;
}

Awaitable<Json> signin(NativeServices& s, std::string op, Json args) {
  SigninCall call(op, args);
  co_return co_await s.signins->run(std::move(call));
}

bool isBridgeOp(std::string_view op) {
  for (auto name : kBridgeOps) {
    if (name == op) return true;
  }
  return false;
}

}  // namespace

NativeServices NativeServices::live() {
  // Services not built into this helper yet answer "not_supported" through the same seams.
  NativeServices s;
  s.contacts = std::make_unique<UnsupportedContactsService>();
  s.contactChanges = std::make_unique<UnsupportedContactsChanges>();  // ContactsChangesSettings{}
  s.calendar = std::make_unique<UnsupportedCalendarService>();
  s.input = std::make_unique<UnsupportedInputService>();
  s.watch = std::make_unique<UnsupportedWatchService>();
  s.signins = std::make_unique<UnsupportedSigninStore>();
  s.controls = std::make_unique<UnsupportedControlsService>();          // ControlsSettings{}
  s.chromeSwitch = std::make_unique<UnsupportedChromeSwitchService>();  // ChromeSwitchSettings{}
  s.front = std::make_unique<UnsupportedFrontBackService>();
  s.bridge = std::make_unique<bridge::BridgeService>(bridge::BridgeSetup::live());
  s.permissions = Permissions::liveApi();
  s.accessibility = Accessibility::liveApi();
  s.guide = std::make_unique<UnsupportedGuideApi>();
  return s;
}

NativeBackend::NativeBackend() : NativeBackend(NativeServices::live(), runtime::mainContext().get_executor()) {}

NativeBackend::NativeBackend(NativeServices services, const asio::any_io_executor& executor)
    : services_(std::move(services)) {
  // Puts back Chrome's screen-reader flag that an earlier helper left raised, once the loop turns.
  asio::co_spawn(executor, services_.chromeSwitch->recover(), asio::detached);
}

Awaitable<Json> NativeBackend::run(std::string op, Json args, Emit emit) {
  if (isBridgeOp(op)) co_return co_await services_.bridge->run(std::move(op), std::move(args), std::move(emit));
  if (SigninCall::serves(op)) co_return co_await signin(services_, std::move(op), std::move(args));
  auto route = routes().find(op);
  if (route == routes().end()) throw notSupported();
  co_return co_await route->second(services_, std::move(args), std::move(emit));
}

void NativeBackend::inputClosed() {
  services_.bridge->inputClosed();
  services_.chromeSwitch->putBackNow();
}

}  // namespace vantle
