// The control service as the dispatcher reaches it: reading, pressing, filling, focusing, opening.
#pragma once

#include "core/json.h"
#include "core/unsupported.h"

namespace vantle {

// How the back end builds the live control service.
struct ControlsSettings {
  double readSeconds = 8.0;  // budget of one control read
};

// One per helper; main thread only; slow work runs on the worker pool and is awaited.
class ControlsService {
 public:
  virtual ~ControlsService() = default;
  virtual Awaitable<Json> read(Json args) = 0;   // "ax.controls"
  virtual Awaitable<Json> press(Json args) = 0;  // "ax.press"
  virtual Awaitable<Json> set(Json args) = 0;    // "ax.set"
  virtual Awaitable<Json> focus(Json args) = 0;  // "ax.focus"
  virtual Awaitable<Json> open(Json args) = 0;   // "apps.openBackground"
  // Raises the stop counter, so running control actions end as stopped. Never fails.
  virtual void stop() = 0;
};

class UnsupportedControlsService final : public ControlsService {
 public:
  Awaitable<Json> read(Json) override { return unsupportedAsync(); }
  Awaitable<Json> press(Json) override { return unsupportedAsync(); }
  Awaitable<Json> set(Json) override { return unsupportedAsync(); }
  Awaitable<Json> focus(Json) override { return unsupportedAsync(); }
  Awaitable<Json> open(Json) override { return unsupportedAsync(); }
  void stop() override {}
};

}  // namespace vantle
