// The contact change streams over the address book's change notices: each stream sends one
// {"kind": "changed"} event per burst of changes, once the burst has been quiet for the settle time.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "permissions/permission_state.h"
#include "personal/contacts_changes.h"
#include "platform/store_changes.h"
#include "runtime/main_event.h"

namespace vantle {

class LiveContactsChanges final : public ContactsChanges {
 public:
  static constexpr size_t maxStreams = 16;

  // `center` tells of every change to the address book (on its own thread); `sleep` times the
  // quiet period on the main thread (tests replace it).
  LiveContactsChanges(std::function<PermissionState()> permission,
                      std::shared_ptr<platform::ChangeCenter> center, std::chrono::nanoseconds settle,
                      Sleep sleep);
  ~LiveContactsChanges() override;

  Awaitable<Json> start(std::string streamId, Emit emit) override;
  void end(const std::string& streamId, const std::string& reason) override;

  size_t openStreams() const { return streams_.size(); }

 private:
  struct Stream;

  void changed(const std::string& streamId);
  void settled(const std::string& streamId, uint64_t generation);
  static Awaitable<void> settleAfter(std::weak_ptr<LiveContactsChanges*> self, Sleep sleep,
                                     std::chrono::nanoseconds settle, std::string streamId,
                                     uint64_t generation, std::shared_ptr<asio::cancellation_signal> signal);

  std::function<PermissionState()> permission_;
  std::shared_ptr<platform::ChangeCenter> center_;
  std::chrono::nanoseconds settle_;
  Sleep sleep_;
  std::map<std::string, std::shared_ptr<Stream>> streams_;
  // Held by the tasks and notices that reach the service later; gone with the service.
  std::shared_ptr<LiveContactsChanges*> self_ = std::make_shared<LiveContactsChanges*>(this);
};

}  // namespace vantle
