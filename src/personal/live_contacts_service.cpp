#include "personal/live_contacts_service.h"

#include <utility>

#include "core/arguments.h"
#include "core/helper_failure.h"
#include "permissions/permissions.h"
#include "platform/free_memory.h"
#include "platform/uuid.h"

namespace vantle {
namespace {

constexpr int64_t kRestoreLimit = 1'048'576;

HelperFailure notFound() {
  return {"not_found", "That contact could not be found."};
}

// A labelled list of the upsert fields: an array of at most `entries` objects, each with an
// optional "label" and a required "value" within their bounds. Absent: nothing to write.
std::optional<std::vector<platform::LabeledValue>> readList(const Json& fields, const char* key,
                                                            size_t entries, int64_t labelMax,
                                                            int64_t valueMax) {
  const Json* list = Dictionary(fields).find(key);
  if (list == nullptr) return std::nullopt;
  if (!list->is_array() || list->size() > entries) throw HelperFailure::badInput();
  std::vector<platform::LabeledValue> out;
  for (const auto& entry : *list) {
    if (!entry.is_object()) throw HelperFailure::badInput();
    Dictionary item(entry);
    out.push_back({item.string("label", "", labelMax), item.string("value", std::nullopt, valueMax)});
  }
  return out;
}

// The one string of `key`, when present, written into `target`.
bool readString(const Json& fields, const char* key, int64_t max, std::string& target) {
  if (Dictionary(fields).find(key) == nullptr) return false;
  target = Dictionary(fields).string(key, std::nullopt, max);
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

platform::ContactFields applyContactFields(const Json& fields, Contact& contact, bool restoring) {
  if (Dictionary(fields).find("note") != nullptr) {
    throw HelperFailure("not_supported", "Vantle cannot read or write contact notes on this Mac.");
  }
  auto limit = [restoring](int64_t upsert) { return restoring ? kRestoreLimit : upsert; };
  platform::ContactFields written;
  written.givenName = readString(fields, "given_name", limit(100), contact.givenName);
  written.familyName = readString(fields, "family_name", limit(100), contact.familyName);
  written.organizationName = readString(fields, "organization", limit(200), contact.organizationName);
  written.jobTitle = readString(fields, "job_title", limit(200), contact.jobTitle);
  const size_t entries = restoring ? kRestoreLimit : 10;
  if (auto phones = readList(fields, "phones", entries, limit(40), limit(40))) {
    contact.phoneNumbers = std::move(*phones);
    written.phoneNumbers = true;
  }
  if (auto emails = readList(fields, "emails", entries, limit(40), limit(254))) {
    contact.emailAddresses = std::move(*emails);
    written.emailAddresses = true;
  }
  return written;
}

Json restoringFields(const Json& before) {
  auto field = [&](const char* key, Json empty) {
    auto it = before.find(key);
    return it == before.end() ? empty : *it;
  };
  return Json{{"given_name", field("given", "")},          {"family_name", field("family", "")},
              {"organization", field("organization", "")}, {"job_title", field("jobTitle", "")},
              {"phones", field("phones", Json::array())},  {"emails", field("emails", Json::array())}};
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

Awaitable<Json> LiveContactsService::search(Json args, bool wholeName) {
  auto body = [this, args = std::move(args), wholeName] { return searchNow(args, wholeName); };
  co_return co_await onLane(lane_, std::move(body));
}

// The matches in the user's sort order, up to the limit and while they fit the answer's byte
// budget: the answer ends at the limit or at the first match that does not fit.
Json LiveContactsService::searchNow(const Json& args, bool wholeName) {
  Dictionary arguments(args);
  const std::string text = arguments.string(wholeName ? "name" : "query", std::nullopt, 200);
  const int64_t limit = arguments.integer("limit", wholeName ? 50 : 10, 1, 500);
  const ContactQuery query(text, wholeName);
  Permissions::require(permission_());
  AnswerList found;
  auto first = store().firstMatches([&](const Contact& contact) { return query.matches(contact); },
                                    static_cast<size_t>(limit));
  for (const auto& contact : first) {
    if (!found.add(contactObject(contact))) break;
  }
  return Json{{"contacts", found.take()}};
}

platform::ContactStore& LiveContactsService::store() {
  if (!store_) store_ = open_();
  return *store_;
}

Awaitable<Json> LiveContactsService::snapshot(Json args) {
  Permissions::require(permission_());
  const std::string runId = Dictionary(args).string("runId", std::nullopt, 64);
  if (runId.empty()) throw HelperFailure::badInput();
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

Json LiveContactsService::snapshotStop(const Json& args) {
  const std::string runId = Dictionary(args).string("runId", std::nullopt, 64);
  if (auto it = snapshots_.find(runId); it != snapshots_.end()) it->second->stop();
  return Json{{"stopped", true}};
}

Awaitable<Json> LiveContactsService::byHandles(Json args) {
  const Json* handles = Dictionary(args).find("handles");
  if (handles == nullptr || !handles->is_array() || handles->size() > 1000) throw HelperFailure::badInput();
  for (const auto& handle : *handles) {
    if (!handle.is_string()) throw HelperFailure::badInput();
  }
  Permissions::require(permission_());
  const std::string runId = Dictionary(args).find("runId")
                                ? Dictionary(args).string("runId", std::nullopt, 64)
                                : platform::newUuid();
  if (runId.empty()) throw HelperFailure::badInput();
  if (lookups_.count(runId) != 0) throw HelperFailure("busy", "That contacts lookup is already reading.");
  auto run = std::make_shared<SnapshotRun>();
  lookups_[runId] = run;
  std::set<std::string> wanted;
  for (const auto& handle : *handles) wanted.insert(handle.get<std::string>());
  std::function<Json()> read = [reader = handlesRead_, wanted = std::move(wanted), run] {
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

Json LiveContactsService::byHandlesStop(const Json& args) {
  const std::string runId = Dictionary(args).string("runId", std::nullopt, 64);
  if (auto it = lookups_.find(runId); it != lookups_.end()) it->second->stop();
  return Json{{"stopped", true}};
}

SnapshotResult LiveContactsService::read(platform::ContactStore& store,
                                         const std::shared_ptr<SnapshotRun>& run) {
  SnapshotCollector collector(run);
  std::exception_ptr refused;
  store.enumerate([&](const Contact& contact) {
    try {
      return collector.add(contact);
    } catch (...) {
      refused = std::current_exception();
      return false;
    }
  });
  if (refused) std::rethrow_exception(refused);
  return collector.take();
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

Awaitable<Json> LiveContactsService::upsert(Json args) {
  auto body = [this, args = std::move(args)] { return upsertNow(args); };
  co_return co_await onLane(lane_, std::move(body));
}

Json LiveContactsService::upsertNow(const Json& args) {
  Permissions::require(permission_());
  std::optional<Contact> before;
  Contact contact;
  if (Dictionary(args).find("id") != nullptr) {
    before = fetch(Dictionary(args).string("id", std::nullopt, 200));
    contact = *before;
  }
  auto written = applyContactFields(args, contact, false);
  if (before) {
    store().update(contact, written);
  } else {
    contact.identifier = store().add(contact);
  }
  return Json{{"id", contact.identifier}, {"before", before ? writtenAhead(contactObject(*before)) : Json()}};
}

Awaitable<Json> LiveContactsService::restore(Json args) {
  auto body = [this, args = std::move(args)] { return restoreNow(args); };
  co_return co_await onLane(lane_, std::move(body));
}

Json LiveContactsService::restoreNow(const Json& args) {
  const std::string id = Dictionary(args).string("id", std::nullopt, 200);
  const Json* before = Dictionary(args).find("before");
  if (before == nullptr) throw HelperFailure::badInput();
  Contact contact = fetch(id);
  if (before->is_null()) {
    store().remove(contact.identifier);
  } else if (before->is_object()) {
    auto written = applyContactFields(restoringFields(*before), contact, true);
    store().update(contact, written);
  } else {
    throw HelperFailure::badInput();
  }
  return Json{{"id", id}};
}

}  // namespace vantle
