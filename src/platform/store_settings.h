// The stores' facet of the simulated desktop ("stores.json"): the user's contact sort order.
// Safe for concurrent use.
#pragma once

#include "platform/desktop.h"
#include "platform/desktop_facet.h"
#include "platform/published.h"

namespace vantle::platform {

struct StoreSettings {
  bool sortByGivenName = false;  // the user's order: family name first unless "givenName"
};

class StoreSettingsFacet final : public DesktopFacet {
 public:
  std::set<std::string> files() const override { return {"stores.json"}; }
  void onChange(const DesktopState& state) override;
  StoreSettings current() const { return settings_.current(); }

 private:
  Published<StoreSettings> settings_;
};

// The settings as "stores.json" now holds them (a change made before the call is seen).
StoreSettings storeSettings(Desktop& desktop);

}  // namespace vantle::platform
