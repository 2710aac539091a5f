// The contacts service as the dispatcher reaches it: searches, snapshots, handle lookups, upserts.
#pragma once

#include "base/json.h"
#include "core/operation_backend.h"
#include "personal/contacts_arguments.h"
#include "runtime/asio.h"

namespace vantle {

// One per helper; every member is called on the main thread with arguments read from a request
// that passed the operation's shape, and never blocks it: the store is read and written on the worker pool.
// Every member fails with HelperFailure: "os_permission" without Contacts access, "bad_input" for
// arguments the service's own rules refuse; a failing store is "helper_failed".
class ContactsService {
 public:
  virtual ~ContactsService() = default;
  // "contacts.search" (wholeName false) and "contacts.byName" (true): {"contacts": [...]}, the
  // first matches in the user's sort order. Cancellation does not interrupt the read.
  virtual Awaitable<Json> search(ContactSearch search) = 0;
  // "contacts.byHandles": {"names": {handle: name}}, read on the worker pool. A stop
  // ("contacts.byHandlesStop") or the request's cancellation marks the run stopped; the read
  // notices it before its next contact and the request fails with "stopped". "busy" for a
  // running "runId".
  virtual Awaitable<Json> byHandles(HandlesLookup lookup) = 0;
  // "contacts.byHandlesStop": stops the lookup `runId` names; {"stopped": true}, also for an
  // unknown id.
  virtual Json byHandlesStop(const std::string& runId) = 0;
  // "contacts.snapshot": {"cards", "truncated"}, every contact within 20,000 cards and
  // 6,000,000 counted bytes, read on the worker pool; stops, cancellation and "busy" as byHandles.
  virtual Awaitable<Json> snapshot(std::string runId) = 0;
  // "contacts.snapshotStop": stops the snapshot `runId` names; {"stopped": true}, also for an
  // unknown id.
  virtual Json snapshotStop(const std::string& runId) = 0;
  // "contacts.upsert": creates or changes one contact; {"id", "before"}. "not_found" for an
  // unknown "id", "not_supported" for a "note". Cancellation does not interrupt the save.
  virtual Awaitable<Json> upsert(ContactEdit edit) = 0;
  // "contacts.restore": puts one contact back as "before" says (null deletes it); {"id"}.
  virtual Awaitable<Json> restore(ContactRestore restore) = 0;
};

}  // namespace vantle
