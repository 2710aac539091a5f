// The user's keychain on this machine: the default collection of the Secret Service on the
// session bus (the login keyring). The work is done by the keychain module, loaded on the first
// call, so that its libraries (libsecret, glib and what they load) and glib's threads stay out of
// a helper that never uses the keychain. How statuses map is described in the module
// (platform/keychain_module/secret_service_keychain.h).
//
// A module that cannot be loaded answers every call as a keychain that is not there:
// kNotAvailable (and nothing found). Every call ends by its deadline; nothing prompts.
#pragma once

#include <filesystem>
#include <memory>

#include "platform/keychain.h"

namespace vantle::platform {

class LoadableModule;

class SystemKeychain final : public KeychainBackend {
 public:
  // The module in the program's module folder.
  SystemKeychain();
  // The module at `module` (tests point it elsewhere).
  explicit SystemKeychain(std::filesystem::path module);
  ~SystemKeychain() override;

  int32_t add(const KeychainQuery& query, KeychainAsked asked) override;
  int32_t update(const KeychainQuery& query, const KeychainQuery& changes, KeychainAsked asked) override;
  KeychainCopy copy(const KeychainQuery& query, KeychainAsked asked) override;
  int32_t remove(const KeychainQuery& query, KeychainAsked asked) override;

 private:
  // The module's keychain, made on first use; null when the module cannot be used.
  KeychainBackend* live();

  std::unique_ptr<LoadableModule> module_;
  std::unique_ptr<KeychainBackend> live_;
};

}  // namespace vantle::platform
