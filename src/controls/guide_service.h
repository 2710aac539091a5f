// The guide helpers (window list, Touch ID availability, finding one control) as the dispatcher
// reaches them. The helpers keep no state; this interface is where they plug in.
#pragma once

#include <optional>
#include <string>

#include "base/json.h"
#include "runtime/asio.h"

namespace vantle {

// "guide.find": the control of the app whose bundle id is `app`, by identifier or title (at least
// one), optionally role; `reveal` scrolls it into view.
struct GuideFindArgs {
  std::string app;
  std::optional<std::string> identifier;
  std::optional<std::string> title;
  std::optional<std::string> role;
  bool reveal = false;

  // Throws "bad_input" without an identifier or a title.
  static GuideFindArgs read(const Json& args);
};

class GuideService {
 public:
  virtual ~GuideService() = default;
  // "guide.windows": the answer built from the on-screen window list. Main thread; never fails.
  virtual Json windows() = 0;
  // Whether Touch ID can be used. Blocks: the dispatcher calls it on the worker pool, so it
  // must be safe for concurrent use; the request's cancellation does not interrupt it.
  virtual bool touchId() = 0;
  // "guide.find": the control of "app" that the other keys describe, revealed on request. The
  // search runs on the worker pool, bounded by its 0.4-second deadline; cancellation does not stop
  // it. Answers {"trusted": false} without Accessibility trust.
  virtual Awaitable<Json> find(GuideFindArgs args) = 0;
};

}  // namespace vantle
