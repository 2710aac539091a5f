// The user's keychain on this machine: the default collection of the Secret Service on the
// session bus (the login keyring), through libsecret. Built into the keychain module only, so
// libsecret and glib are loaded with the first keychain call (platform/system_keychain.h).
//
// An item is one Secret Service item: every attribute of its query as a string attribute (the
// port in decimal), the secret as raw bytes, the label as the item's label; the item's
// modification time comes back as kModificationDate. Secrets travel over the bus only inside an
// encrypted session, and nothing is kept outside the keyring.
//
// It never prompts. No session bus or no Secret Service answers kNotAvailable; no default
// collection kNoDefaultKeychain; a locked collection, or a change the service would only make
// after a prompt, kInteractionNotAllowed. Waiting for the service, connecting included, ends as
// keychain.h says, and a service that did not answer in time is kNotAvailable. A call that finds
// the service it is connected to gone (restarted, say) connects anew once and starts over.
// Connecting makes GLib start threads of its own, and GLib ends the process when the system refuses
// one; so a connect first checks that as many threads could start now, and otherwise the call
// throws std::system_error (keychain.h).
//
// Calls over many items go out together rather than one answer at a time. The attribute maps of the
// last listing are kept by item path and used again while nothing has changed: every listing
// searches anew, so added and deleted items always show, and the kept maps are dropped whenever the
// service signals a change to an item of any collection, on our own writes and on a new connection.
// A count (a listing asking for neither attributes nor data) reads no item at all.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/keychain.h"

namespace vantle::platform {

class SecretServiceKeychain final : public KeychainBackend {
 public:
  // Connects on first use, and again after the service went away.
  SecretServiceKeychain();
  ~SecretServiceKeychain() override;

  int32_t add(const KeychainQuery& query, KeychainAsked asked) override;
  int32_t update(const KeychainQuery& query, const KeychainQuery& changes, KeychainAsked asked) override;
  KeychainCopy copy(const KeychainQuery& query, KeychainAsked asked) override;
  int32_t remove(const KeychainQuery& query, KeychainAsked asked) override;

 private:
  struct Patience;
  struct Context;
  struct Connection;
  std::unique_ptr<Connection> connect();
  // Runs `body` against the default collection and answers its status, or the status of what
  // kept it from running. Drops the connection when the service has gone away.
  int32_t withCollection(KeychainAsked asked,
                         const std::function<int32_t(const Connection&, const std::string&)>& body);
  // The attribute maps of `items`, in their order: kept ones while still valid, the rest read.
  std::vector<KeychainQuery> listing(const Connection& c, const std::vector<std::string>& items);

  std::unique_ptr<Patience> patience_;
  std::unique_ptr<Context> context_;
  // Counts the changes the service signalled and those we made; the kept maps are valid while
  // it still holds the value it had when they were read.
  uint64_t changes_ = 0;
  uint64_t knownAt_ = 0;
  std::map<std::string, KeychainQuery> known_;
  std::unique_ptr<Connection> connection_;
};

}  // namespace vantle::platform
