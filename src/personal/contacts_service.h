// The contacts service as the dispatcher reaches it: searches, snapshots, handle lookups, upserts.
#pragma once

#include "base/json.h"
#include "core/operation_backend.h"
#include "core/unsupported.h"

namespace vantle {

// One per helper; every member is called on the main thread with arguments that passed the
// operation's schema. Every member fails with HelperFailure: "os_permission" without Contacts
// access, "bad_input" for arguments the service's own rules refuse.
class ContactsService {
 public:
  virtual ~ContactsService() = default;
  // "contacts.search" (wholeName false) and "contacts.byName" (true): {"contacts": [...]}, the
  // first matches in the user's sort order.
  virtual Json search(const Json& args, bool wholeName) = 0;
  // "contacts.byHandles": the contacts the handles name, read on the worker pool. A stop
  // ("contacts.byHandlesStop") or the request's cancellation marks the run stopped; the read
  // notices it before its next contact and the request fails with "stopped".
  virtual Awaitable<Json> byHandles(Json args) = 0;
  // "contacts.byHandlesStop": stops the lookup "runId" names; {"stopped": true}, also for an
  // unknown id.
  virtual Json byHandlesStop(const Json& args) = 0;
  // "contacts.snapshot": every contact, read on the worker pool; stops and cancellation as
  // byHandles.
  virtual Awaitable<Json> snapshot(Json args) = 0;
  // "contacts.snapshotStop": stops the snapshot "runId" names; {"stopped": true}, also for an
  // unknown id.
  virtual Json snapshotStop(const Json& args) = 0;
  // "contacts.upsert": creates or changes one contact; the answer carries its "before" state.
  virtual Json upsert(const Json& args) = 0;
  // "contacts.restore": puts one contact back as "before" says (null deletes it).
  virtual Json restore(const Json& args) = 0;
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
