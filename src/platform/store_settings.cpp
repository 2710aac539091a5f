#include "platform/store_settings.h"

namespace vantle::platform {

void StoreSettingsFacet::onChange(const DesktopState& state) {
  StoreSettings next;
  const Json& contacts = state.file("stores.json").value("contacts", Json::object());
  if (contacts.is_object()) next.sortByGivenName = contacts.value("sortOrder", Json()) == "givenName";
  settings_.publish(next);
}

StoreSettings storeSettings(Desktop& desktop) {
  desktop.state();  // brings the facet up to date with the files
  return desktop.facet<StoreSettingsFacet>().current();
}

}  // namespace vantle::platform
