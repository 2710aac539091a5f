// The contacts service as the dispatcher reaches it: searches, snapshots, handle lookups, upserts.
#pragma once

#include "core/json.h"
#include "core/operation_backend.h"
#include "core/unsupported.h"

namespace vantle {

// One per helper; every member is called on the main thread with arguments that passed the
// operation's schema. Results are answer maps; failures are HelperFailure.
class ContactsService {
 public:
  virtual ~ContactsService() = default;
  // "contacts.search" (wholeName false) and "contacts.byName" (true).
  virtual Json search(const Json& args, bool wholeName) = 0;
  virtual Awaitable<Json> byHandles(Json args) = 0;  // "contacts.byHandles"
  virtual Json byHandlesStop(const Json& args) = 0;  // "contacts.byHandlesStop"
  virtual Awaitable<Json> snapshot(Json args) = 0;   // "contacts.snapshot"
  virtual Json snapshotStop(const Json& args) = 0;   // "contacts.snapshotStop"
  virtual Json upsert(const Json& args) = 0;         // "contacts.upsert"
  virtual Json restore(const Json& args) = 0;        // "contacts.restore"
};

// Stands in until the contacts store is built: every operation answers "not_supported".
class UnsupportedContactsService final : public ContactsService {
 public:
  Json search(const Json&, bool) override { throw notSupported(); }
  Awaitable<Json> byHandles(Json) override { return unsupportedAsync(); }
  Json byHandlesStop(const Json&) override { throw notSupported(); }
  Awaitable<Json> snapshot(Json) override { return unsupportedAsync(); }
  Json snapshotStop(const Json&) override { throw notSupported(); }
  Json upsert(const Json&) override { throw notSupported(); }
  Json restore(const Json&) override { throw notSupported(); }
};

}  // namespace vantle
