// The JSON forms of a contact and the rules that read contacts without a store: the display
// name, the contact object and the snapshot card, the search match rule and the handle map.
// Pure functions on plain contacts; safe for concurrent use.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/json.h"
#include "platform/contact_store.h"
#include "platform/sha256.h"

namespace vantle {

using platform::Contact;

// Given and family name, each left out when empty, joined by one space; the organisation when both are empty.
std::string displayName(const Contact& contact);

// {"id", "name", "given", "family", "organization", "jobTitle", "phones", "emails"}, the lists
// with "label" and "value".
Json contactObject(const Contact& contact);

// {"id", "given", "family", "organization", "jobTitle", "phones", "emails"}, the lists as values alone.
Json snapshotCard(const Contact& contact);

// The bytes of the texts that both the contact object and the snapshot card carry as they are:
// less than either takes written.
int64_t carriedBytes(const Contact& contact);

// A search text prepared once for matching many contacts.
class ContactQuery {
 public:
  ContactQuery(std::string_view text, bool wholeName);

  // "contacts.byName": the display name holds the text's words as one run. "contacts.search":
  // a name, the organisation, a phone number or an e-mail address holds the folded text, or a
  // phone number's handle holds the text's handle.
  bool matches(const Contact& contact) const;

 private:
  std::string text_;
  bool wholeName_;
  std::string folded_;
  std::optional<std::string> handle_;
};

// Display names by normalised handle: the phone numbers and e-mail addresses of each contact
// whose handle is one of `wanted` add the contact's display name under that handle. Names are
// told apart by their digests; the text of a handle's first name is held while all the held
// names fit AnswerList's byte budget, so a read holds no more than that whatever the store holds.
class HandleNames {
 public:
  explicit HandleNames(std::set<std::string> wanted) : wanted_(std::move(wanted)) {}
  void add(const Contact& contact);

  // {handle: name} for every handle that found exactly one display name, in handle order (the
  // wire's), written already as a RawJSON. Each entry counts its written "handle":"name" and one
  // byte against the budget; the map ends before the first entry that does not fit or whose
  // name was not held.
  Json unique() const;

 private:
  struct Found {
    platform::Sha256::Digest digest;
    std::string name;  // when held
    bool held = false;
    bool shared = false;  // a second, different name was found
  };
  void found(const std::string& handle, const std::string& name);

  std::set<std::string> wanted_;
  std::map<std::string, Found> names_;
  int64_t held_ = 0;
};

}  // namespace vantle
