// The one back end of the helper: owns every service for the helper's life and routes each
// operation to the service that serves it.
#pragma once

#include <memory>

#include "bridge/bridge_operations.h"
#include "chrome/chrome_switch_service.h"
#include "controls/accessibility_api.h"
#include "controls/controls_service.h"
#include "controls/guide_api.h"
#include "core/operation_backend.h"
#include "input/front_back_service.h"
#include "input/input_service.h"
#include "input/watch_service.h"
#include "permissions/permissions_api.h"
#include "personal/calendar_service.h"
#include "personal/contacts_changes.h"
#include "personal/contacts_service.h"
#include "personal/signin_store.h"

namespace vantle {

// Every service the dispatcher calls, each owned for the helper's life. Tests pass fakes.
struct NativeServices {
  std::unique_ptr<ContactsService> contacts;
  std::unique_ptr<ContactsChanges> contactChanges;
  std::unique_ptr<CalendarService> calendar;
  std::unique_ptr<InputService> input;
  std::unique_ptr<WatchService> watch;
  std::unique_ptr<SigninStore> signins;
  std::unique_ptr<ControlsService> controls;
  std::unique_ptr<ChromeSwitchService> chromeSwitch;
  std::unique_ptr<FrontBackService> front;
  std::unique_ptr<BridgeOperations> bridge;
  // Stateless query seams: permission functions, Accessibility queries, guide helpers.
  std::unique_ptr<PermissionsApi> permissions;
  std::unique_ptr<AccessibilityApi> accessibility;
  std::unique_ptr<GuideApi> guide;

  // The services with their live system bindings and fixed settings, built in the order above.
  static NativeServices live();
};

class NativeBackend : public OperationBackend {
 public:
  // The live services; the Chrome flag repair is queued on the main executor.
  NativeBackend();
  // REQUIRES: every member of `services` set. The repair task is queued on `executor`.
  NativeBackend(NativeServices services, const asio::any_io_executor& executor);

  // Routes `op` (already checked against its schema). Answers "not_supported" for an operation
  // without a route. Main thread only.
  Awaitable<Json> run(std::string op, Json args, Emit emit) override;

  // Ends a listening bridge session, then puts Chrome's screen-reader flag back. No other
  // service is told. Safe to run more than once.
  void inputClosed() override;

 private:
  NativeServices services_;
};

}  // namespace vantle
