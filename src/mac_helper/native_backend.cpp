#include "mac_helper/native_backend.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "bridge/live_bridge_service.h"
#include "chrome/chrome_switch_mac.h"
#include "chrome/live_chrome_switch_service.h"
#include "controls/accessibility.h"
#include "controls/controls_mac.h"
#include "controls/guide.h"
#include "controls/live_controls_service.h"
#include "core/text.h"
#include "input/front_mac.h"
#include "input/live_front_back_service.h"
#include "input/live_input_service.h"
#include "input/live_watch_service.h"
#include "mac_helper/chrome_signature.h"
#include "mac_helper/helper_operations.h"
#include "permissions/permissions.h"
#include "personal/live_calendar_service.h"
#include "personal/live_contacts_changes.h"
#include "personal/live_contacts_service.h"
#include "personal/live_signin_store.h"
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

}  // namespace

HelperServices HelperServices::live(platform::Desktop& desktop) {
  HelperServices s;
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

NativeBackend::NativeBackend(HelperServices services, const asio::any_io_executor& executor)
    : services_(std::move(services)), schema_(helperOperations(services_)) {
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

// Hands over the call's own coroutine, sparing a frame on the path every request takes.
Awaitable<Json> NativeBackend::run(OperationCall& call, Emit emit) {
  return call(std::move(emit));
}

void NativeBackend::inputClosed() {
  services_.bridge->inputClosed();
  services_.chromeSwitch->putBackNow();
}

}  // namespace vantle
