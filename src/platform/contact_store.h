// The address book: the stand-in for the system's contact store, a SQLite database shared by
// every process of the user ("<platformRoot()>/contacts/contacts.db", laid out in
// docs/platform.md). Contacts come in the user's sort order; fields the helper never writes (the
// note, anything else) are kept by every write.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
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

// How far into the user's order a read goes: no more than `count` contacts, and none from the
// first whose names (given, family and organisation names, in bytes), with those of the contacts
// before it, come to more than `nameBytes`. An answer that writes the names of each contact it
// keeps, and keeps no more than `nameBytes` bytes, could keep none of those: the read never holds
// them.
struct ReadBound {
  size_t count = std::numeric_limits<size_t>::max();
  int64_t nameBytes = std::numeric_limits<int64_t>::max();
};

// One connection to the address book. Every member throws StoreError when the store fails.
// REQUIRES: external synchronization (one thread at a time).
class ContactStore {
 public:
  virtual ~ContactStore() = default;

  // Every contact in the user's sort order (by ICU collation of the names, ties in store order),
  // within `bound`, each passed to `each` until it returns false. One consistent reading of the
  // store that holds the order (sort keys and rows) and then one contact at a time. The collation
  // comes from the locale module (platform/locale_rules.h): throws ModuleUnavailable when it
  // cannot be loaded. Returns whether `bound` left out any contact.
  virtual bool enumerate(const std::function<bool(const Contact&)>& each, const ReadBound& bound) = 0;

  // Every contact in store order, each passed to `each` until it returns false; the contact
  // passed is valid during the call only. One consistent reading of the store.
  virtual void scan(const std::function<bool(const Contact&)>& each) = 0;

  // The contacts that `match` accepts, in the user's sort order (as `enumerate`) and within
  // `bound`, each passed to `each` until it returns false: one reading of the store in store
  // order that holds the order of the matches it may still pass on (sort keys and rows, no
  // contact), and then reads each one it passes anew.
  virtual void firstMatches(const std::function<bool(const Contact&)>& match, const ReadBound& bound,
                            const std::function<bool(const Contact&)>& each) = 0;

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
