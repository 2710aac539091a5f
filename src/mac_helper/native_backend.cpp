#include "mac_helper/native_backend.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <map>
#include <string_view>

#include "bridge/live_bridge_service.h"
#include "chrome/chrome_switch_mac.h"
#include "chrome/live_chrome_switch_service.h"
#include "controls/accessibility.h"
#include "controls/controls_mac.h"
#include "controls/guide.h"
#include "controls/live_controls_service.h"
#include "core/arguments.h"
#include "core/pdf_text.h"
#include "core/text.h"
#include "core/unsupported.h"
#include "input/front_mac.h"
#include "input/live_front_back_service.h"
#include "input/live_input_service.h"
#include "input/live_watch_service.h"
#include "mac_helper/chrome_signature.h"
#include "permissions/permissions.h"
#include "personal/live_calendar_service.h"
#include "personal/live_contacts_changes.h"
#include "personal/live_contacts_service.h"
#include "personal/live_signin_store.h"
#include "personal/signin_call.h"
#include "platform/system_keychain.h"
#include "platform/user_defaults.h"
#include "runtime/main_loop.h"

namespace vantle {
namespace {

// Whether a process exists: signal 0 reaches it, or it exists but belongs to someone else.
bool processExists(int64_t pid) {
  if (pid < 1 || pid > std::numeric_limits<pid_t>::max()) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

WallTime wallClockNow() {
  return std::chrono::system_clock::now();
}

using Route = Awaitable<Json> (*)(NativeServices& s, std::string op, Json args, Emit emit);

// "system_events" is read leniently: anything but a boolean counts as false.
bool systemEventsArgument(const Json& args) {
  auto it = args.find("system_events");
  return it != args.end() && it->is_boolean() && it->get<bool>();
}

// The bridge's operations all go to its one entry, which applies the bridge's caller gate. (Not a
// coroutine itself: it hands over the entry's, sparing a frame on the path every frame sent takes.)
Awaitable<Json> bridgeRoute(NativeServices& s, std::string op, Json args, Emit emit) {
  return s.bridge->run(std::move(op), std::move(args), std::move(emit));
}

// A sign-in operation builds its call (whose refusals are thrown) and runs it on the store.
Awaitable<Json> signinRoute(NativeServices& s, std::string op, Json args, Emit) {
  SigninCall call(op, args);
  co_return co_await s.signins->run(std::move(call));
}

// One row per operation of the schema. Captureless coroutine lambdas and functions: each takes
// its arguments by value into its own frame.
const std::map<std::string_view, Route>& routes() {
  static const std::map<std::string_view, Route> table = {
      {"permissions.status",
       [](NativeServices& s, std::string, Json args, Emit) -> Awaitable<Json> {
         co_return co_await s.permissions->status(systemEventsArgument(args));
       }},
      {"permissions.request",
       [](NativeServices& s, std::string, Json args, Emit) -> Awaitable<Json> {
         std::string kind = Dictionary(args).string("kind", std::nullopt, 10'000);
         co_return co_await s.permissions->request(std::move(kind));
       }},
      {"contacts.search",
       [](NativeServices& s, std::string, Json args, Emit) -> Awaitable<Json> {
         co_return co_await s.contacts->search(std::move(args), false);
       }},
      {"contacts.byName",
       [](NativeServices& s, std::string, Json args, Emit) -> Awaitable<Json> {
         co_return co_await s.contacts->search(std::move(args), true);
       }},
      {"contacts.byHandles",
       [](NativeServices& s, std::string, Json args, Emit) -> Awaitable<Json> {
         co_return co_await s.contacts->byHandles(std::move(args));
       }},
      {"contacts.byHandlesStop",
       [](NativeServices& s, std::string, Json args, Emit) -> Awaitable<Json> {
         co_return s.contacts->byHandlesStop(args);
       }},
      {"contacts.snapshot",
       [](NativeServices& s, std::string, Json args, Emit) -> Awaitable<Json> {
         co_return co_await s.contacts->snapshot(std::move(args));
       }},
      {"contacts.snapshotStop",
       [](NativeServices& s, std::string, Json args, Emit) -> Awaitable<Json> {
         co_return s.contacts->snapshotStop(args);
       }},
      {"contacts.changes",
       [](NativeServices& s, std::string, Json args, Emit emit) -> Awaitable<Json> {
         co_return co_await s.contactChanges->start(std::move(args), std::move(emit));
       }},
      {"contacts.changesStop",
       [](NativeServices& s, std::string, Json args, Emit) -> Awaitable<Json> {
         s.contactChanges->end(Dictionary(args).string("streamId", std::nullopt, 64), "stopped");
         co_return Json{{"stopped", true}};
       }},
      {"contacts.upsert",
       [](NativeServices& s, std::string, Json args, Emit) -> Awaitable<Json> {
         co_return co_await s.contacts->upsert(std::move(args));
       }},
      {"contacts.restore",
       [](NativeServices& s, std::string, Json args, Emit) -> Awaitable<Json> {
         co_return co_await s.contacts->restore(std::move(args));
       }},
      {"calendar.list",
       [](NativeServices& s, std::string, Json, Emit) -> Awaitable<Json> {
         co_return co_await s.calendar->list();
       }},
      {"calendar.events",
       [](NativeServices& s, std::string, Json args, Emit) -> Awaitable<Json> {
         co_return co_await s.calendar->events(std::move(args));
       }},
      {"calendar.create",
       [](NativeServices& s, std::string, Json args, Emit) -> Awaitable<Json> {
         co_return co_await s.calendar->change(std::move(args), "create");
       }},
      {"calendar.update",
       [](NativeServices& s, std::string, Json args, Emit) -> Awaitable<Json> {
         co_return co_await s.calendar->change(std::move(args), "update");
       }},
      {"calendar.delete",
       [](NativeServices& s, std::string, Json args, Emit) -> Awaitable<Json> {
         co_return co_await s.calendar->change(std::move(args), "delete");
       }},
      {"calendar.restore",
       [](NativeServices& s, std::string, Json args, Emit) -> Awaitable<Json> {
         co_return co_await s.calendar->restore(std::move(args));
       }},
      {"input.idle",
       [](NativeServices& s, std::string, Json, Emit) -> Awaitable<Json> { co_return s.input->idle(); }},
      {"input.run",
       [](NativeServices& s, std::string, Json args, Emit) -> Awaitable<Json> {
         co_return co_await s.input->run(std::move(args));
       }},
      {"input.release",
       [](NativeServices& s, std::string, Json, Emit) -> Awaitable<Json> {
         // Running control actions and Chrome set-up stop before held input is let go.
         s.controls->stop();
         s.chromeSwitch->stop();
         co_return s.input->release();
       }},
      {"pdf.text",
       [](NativeServices&, std::string, Json args, Emit) -> Awaitable<Json> {
         // A large document takes seconds: it is read on the worker pool, so other requests and
         // SIGTERM are served meanwhile.
         auto read = [args = std::move(args)] { return PDFText::read(args); };
         co_return co_await runtime::offload(std::move(read));
       }},
      {"screen.displays",
       [](NativeServices& s, std::string, Json, Emit) -> Awaitable<Json> {
         co_return s.accessibility->displays();
       }},
      {"ax.tree",
       [](NativeServices& s, std::string, Json args, Emit) -> Awaitable<Json> {
         co_return co_await s.accessibility->tree(std::move(args));
       }},
      {"apps.list",
       [](NativeServices& s, std::string, Json, Emit) -> Awaitable<Json> {
         co_return s.accessibility->apps();
       }},
      {"apps.front",
       [](NativeServices& s, std::string, Json, Emit) -> Awaitable<Json> {
         co_return s.accessibility->front();
       }},
      {"guide.windows",
       [](NativeServices& s, std::string, Json, Emit) -> Awaitable<Json> { co_return s.guide->windows(); }},
      {"guide.touchId",
       [](NativeServices& s, std::string, Json, Emit) -> Awaitable<Json> {
         GuideService* guide = s.guide.get();
         bool available = co_await runtime::offload([guide] { return guide->touchId(); });
         co_return Json{{"touchId", available}};
       }},
      {"guide.find",
       [](NativeServices& s, std::string, Json args, Emit) -> Awaitable<Json> {
         co_return co_await s.guide->find(std::move(args));
       }},
      {"ax.menus",
       [](NativeServices& s, std::string, Json args, Emit) -> Awaitable<Json> {
         co_return co_await s.accessibility->menus(std::move(args));
       }},
      {"ax.controls",
       [](NativeServices& s, std::string, Json args, Emit) -> Awaitable<Json> {
         co_return co_await s.controls->read(std::move(args));
       }},
      {"ax.press",
       [](NativeServices& s, std::string, Json args, Emit) -> Awaitable<Json> {
         co_return co_await s.controls->press(std::move(args));
       }},
      {"ax.set",
       [](NativeServices& s, std::string, Json args, Emit) -> Awaitable<Json> {
         co_return co_await s.controls->set(std::move(args));
       }},
      {"ax.focus",
       [](NativeServices& s, std::string, Json args, Emit) -> Awaitable<Json> {
         co_return co_await s.controls->focus(std::move(args));
       }},
      {"apps.openBackground",
       [](NativeServices& s, std::string, Json args, Emit) -> Awaitable<Json> {
         co_return co_await s.controls->open(std::move(args));
       }},
      {"chrome.turnOnVantle",
       [](NativeServices& s, std::string, Json args, Emit) -> Awaitable<Json> {
         co_return co_await s.chromeSwitch->turnOnVantle(std::move(args));
       }},
      {"chrome.installVantle",
       [](NativeServices& s, std::string, Json args, Emit) -> Awaitable<Json> {
         co_return co_await s.chromeSwitch->installVantle(std::move(args));
       }},
      {"chrome.profiles",
       [](NativeServices& s, std::string, Json args, Emit) -> Awaitable<Json> {
         co_return co_await s.chromeSwitch->chromeProfiles(std::move(args));
       }},
      {"chrome.stop",
       [](NativeServices& s, std::string, Json, Emit) -> Awaitable<Json> {
         s.chromeSwitch->stop();
         co_return Json{{"stopped", true}};
       }},
      {"apps.frontBack",
       [](NativeServices& s, std::string, Json args, Emit) -> Awaitable<Json> {
         co_return co_await s.front->giveBack(std::move(args));
       }},
      {"apps.presses",
       [](NativeServices& s, std::string, Json, Emit) -> Awaitable<Json> { co_return s.front->presses(); }},
      {"browsers.front",
       [](NativeServices& s, std::string, Json, Emit)
           -> Awaitable<
               Json> { co_return Json{{"browser", isBrowserBundleId(s.accessibility->frontBundleId())}}; }},
      {"watch.start",
       [](NativeServices& s, std::string, Json args, Emit emit)
           -> Awaitable<Json> { co_return co_await s.watch->start(std::move(args), std::move(emit)); }},
      {"watch.stop",
       [](NativeServices& s, std::string, Json args,
          Emit) -> Awaitable<Json> { co_return s.watch->stop(args); }},
      {"watch.done",
       [](NativeServices& s, std::string, Json args,
          Emit) -> Awaitable<Json> { co_return s.watch->done(args); }},
      {"signins.save", signinRoute},
      {"signins.read", signinRoute},
      {"signins.delete", signinRoute},
      {"signins.deleteAll", signinRoute},
      {"signins.places", signinRoute},
      {"bridge.listen", bridgeRoute},
      {"bridge.send", bridgeRoute},
      {"bridge.close", bridgeRoute},
      {"bridge.stop", bridgeRoute},
      {"browsers.installed", bridgeRoute},
  };
  return table;
}

}  // namespace

NativeServices NativeServices::live(platform::Desktop& desktop) {
  NativeServices s;
  auto contactsPermission = [&desktop] { return Permissions::contacts(desktop); };
  s.contacts = std::make_unique<LiveContactsService>(
      [&desktop] { return platform::openContactStore(desktop); }, contactsPermission);
  s.contactChanges = std::make_unique<LiveContactsChanges>(
      contactsPermission, platform::contactStoreChanges(desktop), std::chrono::seconds(2), steadySleep(true));
  s.calendar =
      std::make_unique<LiveCalendarService>([&desktop] { return platform::openCalendarStore(desktop); },
                                            [&desktop] { return Permissions::calendar(desktop); });
  s.input = std::make_unique<LiveInputService>(desktop);
  s.watch = std::make_unique<LiveWatchService>(desktop, runtime::mainContext().get_executor());
  s.signins = std::make_unique<LiveSigninStore>(std::make_shared<platform::SystemKeychain>(),
                                                LiveSigninStore::parentIsApp);
  auto controlsMac = std::make_shared<ControlsMac>(desktop);
  s.controls = controls::LiveControlsService::live(controlsMac);
  s.chromeSwitch = std::make_unique<LiveChromeSwitchService>(
      std::make_shared<ChromeSwitchMac>(desktop, controlsMac, liveChromeSignature()),
      std::make_shared<DefaultsNotes>(platform::UserDefaults::standard()), wallClockNow,
      static_cast<int64_t>(::getpid()), processExists);
  s.front = std::make_unique<LiveFrontBackService>(
      std::make_unique<FrontMac>(desktop, runtime::mainContext().get_executor()), wallClockSeconds);
  s.bridge = std::make_unique<bridge::LiveBridgeService>(bridge::BridgeSetup::live(),
                                                         bridge::InstalledBrowsers::Lookup::live(desktop));
  s.permissions = Permissions::liveService(desktop);
  s.accessibility = Accessibility::liveService(desktop);
  s.guide = Guide::liveService(desktop);
  return s;
}

std::vector<std::string_view> NativeBackend::operations() {
  std::vector<std::string_view> names;
  for (const auto& [op, route] : routes()) names.push_back(op);
  return names;
}

NativeBackend::NativeBackend(NativeServices services, const asio::any_io_executor& executor)
    : services_(std::move(services)) {
  // Puts back Chrome's screen-reader flag that an earlier helper left raised, shortly after the
  // loop turns: its read starts a worker thread, which the first answer need not wait behind.
  asio::co_spawn(executor, recoverLater(executor), asio::detached);
}

Awaitable<void> NativeBackend::recoverLater(asio::any_io_executor executor) {
  asio::steady_timer pause(executor, kRecoverAfter);
  std::error_code ignored;
  co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  co_await services_.chromeSwitch->recover();
}

// Hands over the route's own coroutine; an unknown op throws here, inside the caller's co_await.
Awaitable<Json> NativeBackend::run(std::string op, Json args, Emit emit) {
  auto route = routes().find(op);
  if (route == routes().end()) throw notSupported();
  return route->second(services_, std::move(op), std::move(args), std::move(emit));
}

void NativeBackend::inputClosed() {
  services_.bridge->inputClosed();
  services_.chromeSwitch->putBackNow();
}

}  // namespace vantle
