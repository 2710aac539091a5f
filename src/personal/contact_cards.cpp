#include "personal/contact_cards.h"

#include "core/text.h"

namespace vantle {
namespace {

Json labelled(const std::vector<platform::LabeledValue>& list) {
  Json out = Json::array();
  for (const auto& item : list) out.push_back(Json{{"label", item.label}, {"value", item.value}});
  return out;
}

Json values(const std::vector<platform::LabeledValue>& list) {
  Json out = Json::array();
  for (const auto& item : list) out.push_back(item.value);
  return out;
}

bool contains(std::string_view field, const std::string& foldedText) {
  return folded(field).find(foldedText) != std::string::npos;
}

}  // namespace

std::string displayName(const Contact& contact) {
  std::string name = contact.givenName;
  if (!contact.familyName.empty()) name += (name.empty() ? "" : " ") + contact.familyName;
  return name.empty() ? contact.organizationName : name;
}

Json contactObject(const Contact& contact) {
  return Json{{"id", contact.identifier},
              {"name", displayName(contact)},
              {"given", contact.givenName},
              {"family", contact.familyName},
              {"organization", contact.organizationName},
              {"jobTitle", contact.jobTitle},
              {"phones", labelled(contact.phoneNumbers)},
              {"emails", labelled(contact.emailAddresses)}};
}

Json snapshotCard(const Contact& contact) {
  return Json{{"id", contact.identifier},
              {"given", contact.givenName},
              {"family", contact.familyName},
              {"organization", contact.organizationName},
              {"jobTitle", contact.jobTitle},
              {"phones", values(contact.phoneNumbers)},
              {"emails", values(contact.emailAddresses)}};
}

ContactQuery::ContactQuery(std::string_view text, bool wholeName)
    : text_(text), wholeName_(wholeName), folded_(folded(text)), handle_(normalizedHandle(text)) {}

bool ContactQuery::matches(const Contact& contact) const {
  const std::string name = displayName(contact);
  if (wholeName_) return nameMatches(name, text_);
  // The fields in order: names, organisation, phone numbers, e-mail addresses (not the job title).
  for (std::string_view field : {std::string_view(contact.givenName), std::string_view(contact.familyName),
                                 std::string_view(name), std::string_view(contact.organizationName)}) {
    if (contains(field, folded_)) return true;
  }
  for (const auto& phone : contact.phoneNumbers) {
    if (contains(phone.value, folded_)) return true;
  }
  for (const auto& email : contact.emailAddresses) {
    if (contains(email.value, folded_)) return true;
  }
  if (!handle_) return false;
  for (const auto& phone : contact.phoneNumbers) {
    auto handle = normalizedHandle(phone.value);
    if (handle && handle->find(*handle_) != std::string::npos) return true;
  }
  return false;
}

void HandleNames::add(const Contact& contact) {
  const std::string name = displayName(contact);
  auto look = [&](const std::vector<platform::LabeledValue>& list) {
    for (const auto& item : list) {
      auto handle = normalizedHandle(item.value);
      if (handle && wanted_.count(*handle) != 0) names_[*handle].insert(name);
    }
  };
  look(contact.phoneNumbers);
  look(contact.emailAddresses);
}

Json HandleNames::unique() const {
  Json out = Json::object();
  for (const auto& [handle, names] : names_) {
    if (names.size() == 1) out[handle] = *names.begin();
  }
  return out;
}

}  // namespace vantle
