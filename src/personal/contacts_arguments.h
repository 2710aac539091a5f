// The arguments of the contacts operations, read once from a request that passed its shape.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/json.h"
#include "platform/contact_store.h"

namespace vantle {

// "contacts.search" ("query", "limit" default 10) and "contacts.byName" ("name", always 50).
struct ContactSearch {
  std::string text;
  size_t limit = 10;
  bool wholeName = false;
};

// "contacts.byHandles": the handles to name, and the run's id (a new one when absent).
struct HandlesLookup {
  std::set<std::string> handles;
  std::optional<std::string> runId;
};

// The fields an upsert or a restore writes: an absent field is left as it is.
struct ContactEdit {
  std::optional<std::string> id;  // the contact to change; none creates one
  std::optional<std::string> givenName;
  std::optional<std::string> familyName;
  std::optional<std::string> organization;
  std::optional<std::string> jobTitle;
  std::optional<std::vector<platform::LabeledValue>> phones;
  std::optional<std::vector<platform::LabeledValue>> emails;
  bool note = false;  // the request named a note, which this system cannot write
};

// "contacts.restore": the contact and what to put back; no fields deletes it.
struct ContactRestore {
  std::string id;
  std::optional<ContactEdit> before;
};

ContactSearch readContactSearch(const Json& args, bool wholeName);
HandlesLookup readHandlesLookup(const Json& args);
ContactEdit readContactEdit(const Json& args);
ContactRestore readContactRestore(const Json& args);

// The edit that puts a contact back as a "before" object shows it: all six fields, an absent one
// empty; its name and note are not written.
ContactEdit restoringEdit(const Json& before);

}  // namespace vantle
