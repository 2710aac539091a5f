// The contacts service over the address book: searches, by-name lookups, snapshots, handle
// lookups, upserts and restores.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "permissions/permission_state.h"
#include "personal/answer_list.h"
#include "personal/contact_cards.h"
#include "personal/contacts_service.h"
#include "personal/snapshot_collector.h"
#include "personal/store_lane.h"
#include "platform/contact_store.h"

namespace vantle {

class LiveContactsService final : public ContactsService {
 public:
  // Opens a connection to the address book; throws platform::StoreError. Called off the main thread.
  using OpenStore = std::function<std::unique_ptr<platform::ContactStore>()>;
  // The contacts permission as it stands now. Safe to call from any thread.
  using Permission = std::function<PermissionState()>;
  // The reads that run on the worker pool, each over a store of its own.
  using SnapshotRead = std::function<SnapshotResult(std::shared_ptr<SnapshotRun>)>;
  using HandlesRead = std::function<Json(std::set<std::string>, std::shared_ptr<SnapshotRun>)>;

  // Empty reads take the live ones over `open`.
  LiveContactsService(OpenStore open, Permission permission, SnapshotRead snapshotRead = {},
                      HandlesRead handlesRead = {});

  Awaitable<Json> search(ContactSearch search) override;
  Awaitable<Json> byHandles(HandlesLookup lookup) override;
  Json byHandlesStop(const std::string& runId) override;
  Awaitable<Json> snapshot(std::string runId) override;
  Json snapshotStop(const std::string& runId) override;
  Awaitable<Json> upsert(ContactEdit edit) override;
  Awaitable<Json> restore(ContactRestore restore) override;

  // The default reads: every card of a store of their own, or the unique names of `handles`.
  static SnapshotResult read(platform::ContactStore& store, const std::shared_ptr<SnapshotRun>& run);
  static Json readHandles(platform::ContactStore& store, const std::set<std::string>& handles,
                          const std::shared_ptr<SnapshotRun>& run);

 private:
  // The bodies that run on the lane, in the order of their checks.
  Json searchNow(const ContactSearch& search);
  Json upsertNow(const ContactEdit& edit);
  Json restoreNow(const ContactRestore& restore);
  Contact fetch(const std::string& identifier);
  platform::ContactStore& store();

  OpenStore open_;
  Permission permission_;
  SnapshotRead snapshotRead_;
  HandlesRead handlesRead_;
  StoreLane lane_;
  StoreLane snapshotLane_;  // the snapshots, one at a time
  std::unique_ptr<platform::ContactStore> store_;                  // the lane's own, opened on first use
  std::map<std::string, std::shared_ptr<SnapshotRun>> snapshots_;  // main thread
  std::map<std::string, std::shared_ptr<SnapshotRun>> lookups_;    // main thread
};

// Writes the fields `edit` names onto `contact` and says which were written. Throws
// "not_supported" for a note, before changing anything.
platform::ContactFields applyContactFields(const ContactEdit& edit, Contact& contact);

}  // namespace vantle
