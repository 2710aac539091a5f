// The stores' facet of the simulated desktop ("stores.json"): the user's contact sort order, and
// the faults a tester sets to see the helper meet a failing or slow store. Safe for concurrent use.
#pragma once

#include <chrono>
#include <mutex>

#include "platform/desktop.h"
#include "platform/desktop_facet.h"

namespace vantle::platform {

struct StoreSettings {
  bool sortByGivenName = false;                // the user's order: family name first unless "givenName"
  bool contactsEnumerationFails = false;       // every contact enumeration fails
  std::chrono::milliseconds contactsDelay{0};  // each enumerated contact takes this long
  bool contactsSaveFails = false;              // every contact save request fails
  bool calendarSaveFails = false;              // every event save or removal fails
};

class StoreSettingsFacet final : public DesktopFacet {
 public:
  std::set<std::string> files() const override { return {"stores.json"}; }
  void onChange(const DesktopState& state) override;
  StoreSettings current();

 private:
  std::mutex mutex_;
  StoreSettings settings_;
};

// The settings as "stores.json" now holds them (a change made before the call is seen).
StoreSettings storeSettings(Desktop& desktop);

}  // namespace vantle::platform
