/*
 * Writes contacts as JSON, matches them against a search text, and maps handles to display names.
 * ContactQuery prepares its text once in the constructor, so matches() folds a contact's field
 * only when that field is not plain ASCII. HandleNames gathers over many add() calls, and unique()
 * then writes the handles that led to a single name. Its memory and its output are each held to
 * AnswerList's byte limit, counted separately.
 */
#include "personal/contact_cards.h"

#include "core/text.h"
#include "core/wire.h"
#include "personal/answer_list.h"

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

char asciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// ASCII text folds to its ASCII lower case (it has no marks, and NFC leaves it as it is), so
// the common field skips ICU and is compared in place.
bool contains(std::string_view field, const std::string& foldedText) {
  for (char c : field) {
    // One byte outside ASCII sends the whole field to the full folding, because lower-casing bytes
    // one by one would not fold it properly.
    if (static_cast<unsigned char>(c) >= 0x80) return folded(field).find(foldedText) != std::string::npos;
  }
  if (foldedText.size() > field.size()) return false;
  // An empty search text matches at the first position, even in an empty field, so it matches
  // every contact.
  for (size_t at = 0; at + foldedText.size() <= field.size(); ++at) {
    size_t i = 0;
    while (i < foldedText.size() && asciiLower(field[at + i]) == foldedText[i]) ++i;
    if (i == foldedText.size()) return true;
  }
  return false;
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

// Labels and the joined name are not counted because the snapshot card carries neither; the sum
// has to stay below both forms.
int64_t carriedBytes(const Contact& contact) {
  size_t bytes = contact.identifier.size() + contact.givenName.size() + contact.familyName.size() +
                 contact.organizationName.size() + contact.jobTitle.size();
  for (const auto& item : contact.phoneNumbers) bytes += item.value.size();
  for (const auto& item : contact.emailAddresses) bytes += item.value.size();
  return static_cast<int64_t>(bytes);
}

ContactQuery::ContactQuery(std::string_view text, bool wholeName)
    : text_(text), wholeName_(wholeName), folded_(folded(text)), handle_(normalizedHandle(text)) {}

bool ContactQuery::matches(const Contact& contact) const {
  // Whole-name matching takes the text as given, not the folded one, and looks at no field but the
  // display name.
  if (wholeName_) return nameMatches(displayName(contact), text_);
  // The fields in order: names, organisation, phone numbers, e-mail addresses (not the job title).
  // The display name is one of the other fields unless it joins both names.
  if (contains(contact.givenName, folded_) || contains(contact.familyName, folded_)) return true;
  // Needed for a text that spans the join: with given name "Ab" and family name "Cd", "b c" is
  // found only in "Ab Cd".
  if (!contact.givenName.empty() && !contact.familyName.empty() && contains(displayName(contact), folded_)) {
    return true;
  }
  if (contains(contact.organizationName, folded_)) return true;
  for (const auto& phone : contact.phoneNumbers) {
    if (contains(phone.value, folded_)) return true;
  }
  for (const auto& email : contact.emailAddresses) {
    if (contains(email.value, folded_)) return true;
  }
  // The last resort is for phone numbers written differently from the search text: both are
  // compared in normalised form, and part of a number is enough.
  if (!handle_) return false;
  for (const auto& phone : contact.phoneNumbers) {
    auto handle = normalizedHandle(phone.value);
    if (handle && handle->find(*handle_) != std::string::npos) return true;
  }
  return false;
}

void HandleNames::add(const Contact& contact) {
  std::optional<std::string> name;  // made when a handle is wanted
  auto look = [&](const std::vector<platform::LabeledValue>& list) {
    for (const auto& item : list) {
      auto handle = normalizedHandle(item.value);
      if (!handle || wanted_.count(*handle) == 0) continue;
      // Made at most once per contact and only after a wanted handle turns up, so contacts without
      // one cost no name or digest.
      if (!name) name = displayName(contact);
      found(*handle, *name);
    }
  };
  look(contact.phoneNumbers);
  look(contact.emailAddresses);
}

void HandleNames::found(const std::string& handle, const std::string& name) {
  // The digest is kept even when the name's text is not, so a later name can still be told apart
  // from the first.
  const auto digest = platform::Sha256::of(name);
  auto [entry, first] = names_.try_emplace(handle);
  Found& at = entry->second;
  if (first) {
    at.digest = digest;
    const auto size = static_cast<int64_t>(name.size());
    // Subtracting from the limit avoids a sum that could overflow. A name that does not fit leaves
    // its entry with held false, and unique() stops there.
    if (AnswerList::byteLimit - held_ >= size) {
      at.name = name;
      at.held = true;
      held_ += size;
    }
    return;
  }
  // The same name again, as from a duplicate card, changes nothing, and a handle once marked
  // shared stays so.
  if (at.shared || at.digest == digest) return;
  at.shared = true;
  // Gives the first name's bytes back to the budget. If its text was never held, it is empty and
  // this subtracts 0.
  held_ -= static_cast<int64_t>(at.name.size());
  at.name = std::string();
}

Json HandleNames::unique() const {
  std::string text = "{";
  int64_t bytes = 0;
  for (const auto& [handle, at] : names_) {
    // Shared handles are passed over before the held test, so one whose name was dropped or never
    // held does not end the map.
    if (at.shared) continue;
    if (!at.held) break;
    // Each entry is built apart from the result, so one that throws halfway leaves no broken piece
    // in the text; the map just ends before it.
    std::string entry;
    try {
      Wire::appendValue(entry, Json(handle), 2);
      entry.push_back(':');
      Wire::appendValue(entry, Json(at.name), 2);
    } catch (...) {
      break;
    }
    // The extra byte stands for the separating comma: "a":"b" is 7 bytes and counts as 8. The
    // first entry pays it too, although no comma precedes it.
    const auto size = static_cast<int64_t>(entry.size()) + 1;
    if (AnswerList::byteLimit - bytes < size) break;
    if (bytes > 0) text.push_back(',');
    text += entry;
    bytes += size;
  }
  text.push_back('}');
  return rawJson(text);
}

}  // namespace vantle
