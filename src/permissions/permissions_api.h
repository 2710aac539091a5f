// Privacy permission status and requests, as the dispatcher reaches them. The permission
// functions keep no service object; this interface is the seam where they plug in.
#pragma once

#include <string>

#include "core/json.h"
#include "core/unsupported.h"

namespace vantle {

// Main thread only.
class PermissionsApi {
 public:
  virtual ~PermissionsApi() = default;
  // "permissions.status"; `systemEvents` also probes automation of System Events.
  virtual Awaitable<Json> status(bool systemEvents) = 0;
  // "permissions.request" for one permission kind.
  virtual Awaitable<Json> request(std::string kind) = 0;
};

class UnsupportedPermissionsApi final : public PermissionsApi {
 public:
  Awaitable<Json> status(bool) override { return unsupportedAsync(); }
  Awaitable<Json> request(std::string) override { return unsupportedAsync(); }
};

}  // namespace vantle
