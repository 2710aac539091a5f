// The control service as the dispatcher reaches it: reading, pressing, filling, focusing, opening.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "runtime/asio.h"

namespace vantle {

// A search for a control among an app's lines: by role, by name, or both; `nth` (1 to 50) picks
// one of several matches, 0 when not given.
struct ControlFind {
  std::string role;
  std::string name;
  int64_t nth = 0;
};

// How an action names its control: exactly one of a reference from a read, a search, or (for a
// press only) a menu path, whose item may be looked up by its command key; `app` names the app.
struct ControlTarget {
  std::optional<std::string> app;
  std::optional<std::string> ref;
  std::optional<ControlFind> find;
  std::optional<std::vector<std::string>> menu;
  bool command = false;

  // Reads checked arguments of "ax.press" (`menuAllowed`), "ax.set" or "ax.focus"; throws
  // "bad_input" unless exactly one way of naming the control is given.
  static ControlTarget read(const Json& args, bool menuAllowed);
};

// "ax.controls": the app "app" names, or the default target; at most `maxLines` lines.
struct ControlsReadArgs {
  std::optional<std::string> app;
  int maxLines = 300;

  static ControlsReadArgs read(const Json& args);
};

// "ax.set": the control and the text to fill it with.
struct ControlSetArgs {
  ControlTarget target;
  std::string text;

  static ControlSetArgs read(const Json& args);
};

// "apps.openBackground": exactly one of an app (name, bundle id or path) and a link, whose
// scheme is not "file".
struct OpenArgs {
  std::optional<std::string> app;
  std::optional<std::string> url;

  // Throws "bad_input" for both or neither, a link without a scheme, and a file link.
  static OpenArgs read(const Json& args);
};

// One per helper; main thread only; tree walks and actions run on the worker pool and are
// awaited. Every operation fails with HelperFailure: "os_permission" without Accessibility trust,
// "not_found" for a control or app that is gone, "stopped" when "input.release" raised the stop
// counter while it ran. A cancelled request ends at its next step with the cancellation error.
class ControlsService {
 public:
  virtual ~ControlsService() = default;
  // "ax.controls": the app's controls as numbered lines, each with a reference for the actions.
  virtual Awaitable<Json> read(ControlsReadArgs args) = 0;
  // "ax.press": presses the control or menu path named; answers what changed.
  virtual Awaitable<Json> press(ControlTarget target) = 0;
  // "ax.set": fills a text control; answers what changed.
  virtual Awaitable<Json> set(ControlSetArgs args) = 0;
  // "ax.focus": focuses a control; answers what changed.
  virtual Awaitable<Json> focus(ControlTarget target) = 0;
  // "apps.openBackground": opens an app or a link without bringing it forward.
  virtual Awaitable<Json> open(OpenArgs args) = 0;
  // Raises the stop counter, so running control actions end as stopped. Never fails.
  virtual void stop() = 0;
};

}  // namespace vantle
