#include "platform/store_settings.h"

#include <algorithm>

namespace vantle::platform {
namespace {

bool flag(const Json& section, const char* key) {
  auto it = section.find(key);
  return it != section.end() && it->is_boolean() && it->get<bool>();
}

// A delay in milliseconds from 0 to one minute; anything else is none.
std::chrono::milliseconds delay(const Json& section, const char* key) {
  auto it = section.find(key);
  if (it == section.end() || !it->is_number()) return std::chrono::milliseconds(0);
  double ms = it->get<double>();
  if (!(ms > 0)) return std::chrono::milliseconds(0);
  return std::chrono::milliseconds(static_cast<int64_t>(std::min(ms, 60'000.0)));
}

const Json& section(const Json& doc, const char* key) {
  static const Json empty = Json::object();
  if (!doc.is_object()) return empty;
  auto it = doc.find(key);
  return it != doc.end() && it->is_object() ? *it : empty;
}

}  // namespace

void StoreSettingsFacet::onChange(const DesktopState& state) {
  StoreSettings next;
  if (auto it = state.files.find("stores.json"); it != state.files.end()) {
    const Json& contacts = section(it->second, "contacts");
    const Json& calendar = section(it->second, "calendar");
    auto order = contacts.find("sortOrder");
    next.sortByGivenName = order != contacts.end() && *order == "givenName";
    next.contactsEnumerationFails = flag(contacts, "enumerationFails");
    next.contactsDelay = delay(contacts, "enumerationDelayMs");
    next.contactsSaveFails = flag(contacts, "saveFails");
    next.calendarSaveFails = flag(calendar, "saveFails");
  }
  std::lock_guard lock(mutex_);
  settings_ = next;
}

StoreSettings StoreSettingsFacet::current() {
  std::lock_guard lock(mutex_);
  return settings_;
}

StoreSettings storeSettings(Desktop& desktop) {
  desktop.state();  // brings the facet up to date with the files
  return desktop.facet<StoreSettingsFacet>().current();
}

}  // namespace vantle::platform
