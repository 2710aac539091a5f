#include "platform/store_settings.h"

#include "platform/lenient_json.h"

namespace vantle::platform {

void StoreSettingsFacet::onChange(const DesktopState& state) {
  StoreSettings next;
  const Json& contacts = state.file("stores.json").value("contacts", Json::object());
  if (contacts.is_object()) next.sortByGivenName = lenient::text(contacts, "sortOrder") == "givenName";
  settings_.publish(next);
}

StoreSettings storeSettings(Desktop& desktop) {
  desktop.state();  // brings the facet up to date with the files
  return desktop.facet<StoreSettingsFacet>().current();
}

}  // namespace vantle::platform
