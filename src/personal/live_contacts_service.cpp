#include "personal/live_contacts_service.h"

#include <algorithm>
#include <utility>

#include "core/helper_failure.h"
#include "permissions/permissions.h"
#include "platform/free_memory.h"
#include "platform/uuid.h"

namespace vantle {
namespace {

constexpr int64_t kLargeContactBytes = 1 << 20;

HelperFailure notFound() {
  return {"not_found", "That contact could not be found."};
}

// Writes `value` into `target` when the edit names it.
template <class T>
bool write(const std::optional<T>& value, T& target) {
  if (!value) return false;
  target = *value;
  return true;
}

// Runs a read of the whole address book and then gives back the memory its items took; the
// answer itself is held in blocks that go back when it has been written.
template <class Read, class... Args>
auto largeRead(const Read& read, const Args&... args) {
  platform::returnFreeMemory();
  struct After {
    ~After() { platform::returnFreeMemory(); }
  } after;
  return read(args...);
}

// Runs `body` over the same arguments on the lane: the closure is named before the co_await.
template <class Body>
Awaitable<Json> onLane(StoreLane& lane, Body body) {
  co_return co_await lane.run(std::move(body));
}

}  // namespace

platform::ContactFields applyContactFields(const ContactEdit& edit, Contact& contact) {
  if (edit.note)
    throw HelperFailure("not_supported", "Vantle cannot read or write contact notes on this Mac.");
  platform::ContactFields written;
  written.givenName = write(edit.givenName, contact.givenName);
  written.familyName = write(edit.familyName, contact.familyName);
  written.organizationName = write(edit.organization, contact.organizationName);
  written.jobTitle = write(edit.jobTitle, contact.jobTitle);
  written.phoneNumbers = write(edit.phones, contact.phoneNumbers);
  written.emailAddresses = write(edit.emails, contact.emailAddresses);
  return written;
}

LiveContactsService::LiveContactsService(OpenStore open, Permission permission, SnapshotRead snapshotRead,
                                         HandlesRead handlesRead)
    : open_(std::move(open)),
      permission_(std::move(permission)),
      snapshotRead_(std::move(snapshotRead)),
      handlesRead_(std::move(handlesRead)) {
  if (!snapshotRead_) {
    snapshotRead_ = [open = open_](std::shared_ptr<SnapshotRun> run) {
      auto store = open();
      return read(*store, run);
    };
  }
  if (!handlesRead_) {
    handlesRead_ = [open = open_](std::set<std::string> handles, std::shared_ptr<SnapshotRun> run) {
      auto store = open();
      return readHandles(*store, handles, run);
    };
  }
}

// --- Reading -----------------------------------------------------------------------------------

Awaitable<Json> LiveContactsService::search(ContactSearch search) {
  auto body = [this, search = std::move(search)] { return searchNow(search); };
  co_return co_await onLane(lane_, std::move(body));
}

// The matches in the user's sort order, up to the limit and while they fit the answer's byte
// budget: the answer ends at the limit or at the first match that does not fit. The store holds
// no match past that budget, and a match that cannot fit is never written.
Json LiveContactsService::searchNow(const ContactSearch& search) {
  const ContactQuery query(search.text, search.wholeName);
  Permissions::require(permission_());
  AnswerList found;
  const platform::ReadBound bound{search.limit, AnswerList::byteLimit};
  int64_t largest = 0;
  auto match = [&](const Contact& contact) {
    largest = std::max(largest, carriedBytes(contact));
    return query.matches(contact);
  };
  store().firstMatches(match, bound, [&](const Contact& contact) {
    return found.mayFit(carriedBytes(contact)) && found.add(contactObject(contact));
  });
  // The large blocks of a search that met a large contact go back to the system.
  if (largest > kLargeContactBytes) platform::returnFreeMemory();
  return Json{{"contacts", found.take()}};
}

platform::ContactStore& LiveContactsService::store() {
  if (!store_) store_ = open_();
  return *store_;
}

Awaitable<Json> LiveContactsService::snapshot(std::string runId) {
  Permissions::require(permission_());
  if (snapshots_.count(runId) != 0) throw HelperFailure("busy", "That contacts snapshot is already reading.");
  auto run = std::make_shared<SnapshotRun>();
  snapshots_[runId] = run;
  std::function<SnapshotResult()> read = [reader = snapshotRead_, run] { return largeRead(reader, run); };
  std::function<void()> stop = [run] { run->stop(); };
  std::optional<SnapshotResult> result;
  std::exception_ptr error;
  try {
    // One at a time: snapshots at once would each grow another worker's heap by the size of one.
    result.emplace(co_await readOnPool(std::move(read), std::move(stop), &snapshotLane_));
  } catch (...) {
    error = std::current_exception();
  }
  snapshots_.erase(runId);
  if (error) std::rethrow_exception(error);
  co_return Json{{"cards", std::move(result->cards)}, {"truncated", result->truncated}};
}

Json LiveContactsService::snapshotStop(const std::string& runId) {
  if (auto it = snapshots_.find(runId); it != snapshots_.end()) it->second->stop();
  return Json{{"stopped", true}};
}

Awaitable<Json> LiveContactsService::byHandles(HandlesLookup lookup) {
  Permissions::require(permission_());
  const std::string runId = lookup.runId ? *lookup.runId : platform::newUuid();
  if (lookups_.count(runId) != 0) throw HelperFailure("busy", "That contacts lookup is already reading.");
  auto run = std::make_shared<SnapshotRun>();
  lookups_[runId] = run;
  std::function<Json()> read = [reader = handlesRead_, wanted = std::move(lookup.handles), run] {
    return largeRead([&] { return reader(wanted, run); });
  };
  std::function<void()> stop = [run] { run->stop(); };
  std::optional<Json> names;
  std::exception_ptr error;
  try {
    names.emplace(co_await readOnPool(std::move(read), std::move(stop)));
  } catch (...) {
    error = std::current_exception();
  }
  lookups_.erase(runId);
  if (error) std::rethrow_exception(error);
  co_return Json{{"names", std::move(*names)}};
}

Json LiveContactsService::byHandlesStop(const std::string& runId) {
  if (auto it = lookups_.find(runId); it != lookups_.end()) it->second->stop();
  return Json{{"stopped", true}};
}

SnapshotResult LiveContactsService::read(platform::ContactStore& store,
                                         const std::shared_ptr<SnapshotRun>& run) {
  SnapshotCollector collector(run);
  std::exception_ptr refused;
  const bool leftOut = store.enumerate(
      [&](const Contact& contact) {
        try {
          return collector.add(contact);
        } catch (...) {
          refused = std::current_exception();
          return false;
        }
      },
      SnapshotCollector::bound());
  if (refused) std::rethrow_exception(refused);
  SnapshotResult result = collector.take();
  result.truncated = result.truncated || leftOut;
  return result;
}

Json LiveContactsService::readHandles(platform::ContactStore& store, const std::set<std::string>& handles,
                                      const std::shared_ptr<SnapshotRun>& run) {
  HandleNames names(handles);
  bool stopped = false;
  // The answer is a map: the contacts are read in store order, with no sort.
  store.scan([&](const Contact& contact) {
    if (run->stopped()) {
      stopped = true;
      return false;
    }
    names.add(contact);
    return true;
  });
  if (stopped) throw stoppedFailure();
  return names.unique();
}

// --- Writing -----------------------------------------------------------------------------------

Contact LiveContactsService::fetch(const std::string& identifier) {
  Permissions::require(permission_());
  auto& contacts = store();
  try {
    if (auto contact = contacts.fetch(identifier)) return *contact;
  } catch (const platform::StoreError&) {
  }
  throw notFound();
}

Awaitable<Json> LiveContactsService::upsert(ContactEdit edit) {
  auto body = [this, edit = std::move(edit)] { return upsertNow(edit); };
  co_return co_await onLane(lane_, std::move(body));
}

Json LiveContactsService::upsertNow(const ContactEdit& edit) {
  Permissions::require(permission_());
  std::optional<Contact> before;
  Contact contact;
  if (edit.id) {
    before = fetch(*edit.id);
    contact = *before;
  }
  auto written = applyContactFields(edit, contact);
  if (before) {
    store().update(contact, written);
  } else {
    contact.identifier = store().add(contact);
  }
  return Json{{"id", contact.identifier}, {"before", before ? writtenAhead(contactObject(*before)) : Json()}};
}

Awaitable<Json> LiveContactsService::restore(ContactRestore restore) {
  auto body = [this, restore = std::move(restore)] { return restoreNow(restore); };
  co_return co_await onLane(lane_, std::move(body));
}

Json LiveContactsService::restoreNow(const ContactRestore& restore) {
  Contact contact = fetch(restore.id);
  if (restore.before) {
    auto written = applyContactFields(*restore.before, contact);
    store().update(contact, written);
  } else {
    store().remove(contact.identifier);
  }
  return Json{{"id", restore.id}};
}

}  // namespace vantle
