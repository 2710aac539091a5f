// Stand-ins for every service seam: each operation answers "not_supported", and the calls that
// never fail (stop, put back, end, input closed) do nothing. The back-end tests start from these
// and swap in the fakes they observe.
#pragma once

#include <memory>
#include <string>

#include "core/helper_failure.h"
#include "mac_helper/native_backend.h"

namespace vantle::test_support {

inline HelperFailure notSupported() {
  return {"not_supported", "That Mac helper operation is not supported."};
}

// An awaitable that fails with notSupported() when awaited.
inline Awaitable<Json> unsupportedAsync() {
  throw notSupported();
  // Never reached, but it must stay: co_return is what makes this function a coroutine. Without it
  // the throw would leave the function at the call itself, not when the result is awaited.
  co_return Json::object();
}

struct UnsupportedPermissionsService final : PermissionsService {
  // A plain function that hands on the failing awaitable, as the other asynchronous overrides
  // below do. Its arguments are ignored, so a test can pass anything that the schema admits.
  Awaitable<Json> status(bool) override { return unsupportedAsync(); }
  Awaitable<Json> request(std::string) override { return unsupportedAsync(); }
};

struct UnsupportedGuideService final : GuideService {
  // The methods that return a value directly have no awaitable to carry the failure, so they throw
  // at the call. The caller of the operation sees the same not_supported either way.
  Json windows() override { throw notSupported(); }
  bool touchId() override { throw notSupported(); }
  Awaitable<Json> find(GuideFindArgs) override { return unsupportedAsync(); }
};

struct UnsupportedControlsService final : ControlsService {
  Awaitable<Json> read(ControlsReadArgs) override { return unsupportedAsync(); }
  Awaitable<Json> press(ControlTarget) override { return unsupportedAsync(); }
  Awaitable<Json> set(ControlSetArgs) override { return unsupportedAsync(); }
  Awaitable<Json> focus(ControlTarget) override { return unsupportedAsync(); }
  Awaitable<Json> open(OpenArgs) override { return unsupportedAsync(); }
  // Must not throw, because the back end calls it as a first step of input.release.
  void stop() override {}
};

struct UnsupportedAccessibilityService final : AccessibilityService {
  Json displays() override { throw notSupported(); }
  Awaitable<Json> tree(TreeArgs) override { return unsupportedAsync(); }
  Json apps() override { throw notSupported(); }
  Json front() override { throw notSupported(); }
  Awaitable<Json> menus(MenusArgs) override { return unsupportedAsync(); }
  // Makes browsers.front fail as not supported, since the back end asks here for the id it judges.
  std::string frontBundleId() override { throw notSupported(); }
};

struct UnsupportedInputService final : InputService {
  Json idle() override { throw notSupported(); }
  Awaitable<Json> run(InputRunArgs) override { return unsupportedAsync(); }
  // Called after controls and Chrome have been stopped, so input.release still ends in
  // not_supported although the two stops succeed.
  Json release() override { throw notSupported(); }
};

struct UnsupportedFrontBackService final : FrontBackService {
  Awaitable<Json> giveBack(FrontBackArgs) override { return unsupportedAsync(); }
  Json presses() override { throw notSupported(); }
};

struct UnsupportedWatchService final : WatchService {
  Awaitable<Json> start(WatchStartArgs, Emit) override { return unsupportedAsync(); }
  Json stop(const std::string&) override { throw notSupported(); }
  Json done(const std::string&) override { throw notSupported(); }
};

struct UnsupportedChromeSwitchService final : ChromeSwitchService {
  Awaitable<Json> turnOnVantle(FrameArguments) override { return unsupportedAsync(); }
  Awaitable<Json> installVantle(InstallArguments) override { return unsupportedAsync(); }
  Awaitable<Json> chromeProfiles(std::optional<int32_t>) override { return unsupportedAsync(); }
  void stop() override {}
  void putBackNow() override {}
  // Completes without a failure because each new back end queues this by itself at start-up, when
  // there is no operation whose caller could receive one. The co_return also makes it a real
  // coroutine with a valid awaitable.
  Awaitable<void> recover() override { co_return; }
};

struct UnsupportedSigninStore final : SigninStore {
  // One method takes all kinds of sign-in request, so this line covers the whole store.
  Awaitable<Json> run(SigninCall) override { return unsupportedAsync(); }
};

struct UnsupportedCalendarService final : CalendarService {
  Awaitable<Json> list() override { return unsupportedAsync(); }
  Awaitable<Json> events(EventsQuery) override { return unsupportedAsync(); }
  Awaitable<Json> change(EventChange) override { return unsupportedAsync(); }
  Awaitable<Json> restore(EventRestore) override { return unsupportedAsync(); }
};

struct UnsupportedContactsService final : ContactsService {
  Awaitable<Json> search(ContactSearch) override { return unsupportedAsync(); }
  Awaitable<Json> byHandles(HandlesLookup) override { return unsupportedAsync(); }
  Json byHandlesStop(const std::string&) override { throw notSupported(); }
  Awaitable<Json> snapshot(std::string) override { return unsupportedAsync(); }
  Json snapshotStop(const std::string&) override { throw notSupported(); }
  Awaitable<Json> upsert(ContactEdit) override { return unsupportedAsync(); }
  Awaitable<Json> restore(ContactRestore) override { return unsupportedAsync(); }
};

struct UnsupportedContactsChanges final : ContactsChanges {
  Awaitable<Json> start(std::string, Emit) override { return unsupportedAsync(); }
  // Lets contacts.changesStop succeed for a stream that was never started.
  void end(const std::string&, const std::string&) override {}
};

struct UnsupportedBridgeService final : BridgeService {
  Awaitable<Json> listen(Emit) override { return unsupportedAsync(); }
  Awaitable<Json> send(BridgeSend) override { return unsupportedAsync(); }
  Awaitable<Json> close(std::string) override { return unsupportedAsync(); }
  Awaitable<Json> stop() override { return unsupportedAsync(); }
  Awaitable<Json> installed() override { return unsupportedAsync(); }
  void inputClosed() override {}
};

// Every seam with its stand-in (no live binding touched).
inline HelperServices unsupportedServices() {
  HelperServices s;
  s.contacts = std::make_unique<UnsupportedContactsService>();
  s.contactChanges = std::make_unique<UnsupportedContactsChanges>();
  s.calendar = std::make_unique<UnsupportedCalendarService>();
  s.input = std::make_unique<UnsupportedInputService>();
  s.watch = std::make_unique<UnsupportedWatchService>();
  s.signins = std::make_unique<UnsupportedSigninStore>();
  s.controls = std::make_unique<UnsupportedControlsService>();
  s.chromeSwitch = std::make_unique<UnsupportedChromeSwitchService>();
  s.front = std::make_unique<UnsupportedFrontBackService>();
  s.bridge = std::make_unique<UnsupportedBridgeService>();
  s.permissions = std::make_unique<UnsupportedPermissionsService>();
  s.accessibility = std::make_unique<UnsupportedAccessibilityService>();
  s.guide = std::make_unique<UnsupportedGuideService>();
  return s;
}

}  // namespace vantle::test_support
