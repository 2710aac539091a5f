// The address book: the stand-in for the system's contact store, a SQLite database shared by
// every process of the user ("<platformRoot()>/contacts/contacts.db", laid out in
// docs/platform.md). Contacts come in the user's sort order; fields the helper never writes (the
// note, anything else) are kept by every write.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "platform/sqlite_db.h"
#include "platform/store_changes.h"

namespace vantle::platform {

struct LabeledValue {
  std::string label;  // "" when the entry has none
  std::string value;
  friend bool operator==(const LabeledValue&, const LabeledValue&) = default;
};

// The seven fields the helper reads of a contact.
struct Contact {
  std::string identifier;
  std::string givenName;
  std::string familyName;
  std::string organizationName;
  std::string jobTitle;
  std::vector<LabeledValue> phoneNumbers;
  std::vector<LabeledValue> emailAddresses;
  friend bool operator==(const Contact&, const Contact&) = default;
};

// Which of the six writable fields an update writes; the others stay as they are in the store.
struct ContactFields {
  bool givenName = false;
  bool familyName = false;
  bool organizationName = false;
  bool jobTitle = false;
  bool phoneNumbers = false;
  bool emailAddresses = false;
};

// One connection to the address book. Every member throws StoreError when the store fails.
// REQUIRES: external synchronization (one thread at a time).
class ContactStore {
 public:
  virtual ~ContactStore() = default;

  // Every contact in the user's sort order (by ICU collation of the names, ties in store order),
  // each passed to `each` until it returns false. One consistent reading of the store. The
  // collation comes from the locale module (platform/locale_rules.h): throws ModuleUnavailable
  // when it cannot be loaded.
  virtual void enumerate(const std::function<bool(const Contact&)>& each) = 0;

  // Every contact in store order, each passed to `each` until it returns false; the contact
  // passed is valid during the call only. One consistent reading of the store.
  virtual void scan(const std::function<bool(const Contact&)>& each) = 0;

  // The first `limit` contacts that `match` accepts, in the user's sort order (as `enumerate`):
  // one reading of the store in store order, only the accepted contacts ordered and no more than
  // `limit` of them held.
  virtual std::vector<Contact> firstMatches(const std::function<bool(const Contact&)>& match,
                                            size_t limit) = 0;

  // The contact with `identifier`, or none.
  virtual std::optional<Contact> fetch(const std::string& identifier) = 0;

  // The save requests, each one transaction. `add` stores a new contact under a fresh
  // identifier and returns it; `update` writes the named fields of the contact `identifier`
  // names; `remove` deletes it. A contact that is gone is a StoreError.
  virtual std::string add(const Contact& contact) = 0;
  virtual void update(const Contact& contact, const ContactFields& fields) = 0;
  virtual void remove(const std::string& identifier) = 0;
};

// Where the address book of `desktop`'s user lives: "contacts/contacts.db" beside the desktop's folder.
std::string contactStorePath(Desktop& desktop);

// Opens the address book (made, empty, when missing); its sort order comes from `desktop`'s
// "stores.json", read anew on every call. Throws StoreError.
std::unique_ptr<ContactStore> openContactStore(Desktop& desktop);

// The address book's change notices (the helper's own saves and other processes' alike).
std::unique_ptr<ChangeCenter> contactStoreChanges(Desktop& desktop);

}  // namespace vantle::platform
