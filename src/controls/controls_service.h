// The control service as the dispatcher reaches it: reading, pressing, filling, focusing, opening.
#pragma once

#include "base/json.h"
#include "runtime/asio.h"

namespace vantle {

// One per helper; main thread only; tree walks and actions run on the worker pool and are
// awaited. Every operation fails with HelperFailure: "os_permission" without Accessibility trust,
// "not_found" for a control or app that is gone, "stopped" when "input.release" raised the stop
// counter while it ran. A cancelled request ends at its next step with the cancellation error.
class ControlsService {
 public:
  virtual ~ControlsService() = default;
  // "ax.controls": the app's controls as numbered lines, each with a reference for the actions.
  virtual Awaitable<Json> read(Json args) = 0;
  // "ax.press": presses the control or menu path named; answers what changed.
  virtual Awaitable<Json> press(Json args) = 0;
  // "ax.set": fills a text control; answers what changed.
  virtual Awaitable<Json> set(Json args) = 0;
  // "ax.focus": focuses a control; answers what changed.
  virtual Awaitable<Json> focus(Json args) = 0;
  // "apps.openBackground": opens an app or a link without bringing it forward.
  virtual Awaitable<Json> open(Json args) = 0;
  // Raises the stop counter, so running control actions end as stopped. Never fails.
  virtual void stop() = 0;
};

}  // namespace vantle
