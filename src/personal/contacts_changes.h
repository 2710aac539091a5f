// The contact change streams ("contacts.changes") as the dispatcher reaches them.
#pragma once

#include <cstdint>
#include <string>

#include "core/json.h"
#include "core/operation_backend.h"
#include "core/unsupported.h"

namespace vantle {

// How the back end builds the live streams.
struct ContactsChangesSettings {
  int64_t settleNanoseconds = 2'000'000'000;  // a burst of changes settles for 2 seconds
};

// One per helper; main thread only.
class ContactsChanges {
 public:
  virtual ~ContactsChanges() = default;
  // Opens the stream "streamId" names and emits one event per settled burst; answers
  // {"ended", "events"} when the stream ends. "busy" for an open id.
  virtual Awaitable<Json> start(Json args, Emit emit) = 0;
  // Ends the open stream `streamId` with `reason`; does nothing for an id that is not open.
  virtual void end(const std::string& streamId, const std::string& reason) = 0;
};

// Stands in until change streams are built: no stream ever opens.
class UnsupportedContactsChanges final : public ContactsChanges {
 public:
  Awaitable<Json> start(Json, Emit) override { return unsupportedAsync(); }
  void end(const std::string&, const std::string&) override {}
};

}  // namespace vantle
