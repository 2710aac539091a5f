#include "platform/system_keychain.h"

#include "platform/loadable_module.h"

namespace vantle::platform {

SystemKeychain::SystemKeychain() : SystemKeychain(LoadableModule::inProgramFolder(kKeychainModule)) {}

SystemKeychain::SystemKeychain(std::filesystem::path module)
    : module_(std::make_unique<LoadableModule>(std::move(module))) {}

SystemKeychain::~SystemKeychain() = default;

KeychainBackend* SystemKeychain::live() {
  if (!live_) {
    try {
      live_.reset(module_->function<KeychainBackendFactory>(kKeychainBackendFactory)());
    } catch (const ModuleUnavailable&) {
      // Answered as a keychain that is not there.
    }
  }
  return live_.get();
}

int32_t SystemKeychain::add(const KeychainQuery& query, KeychainAsked asked) {
  auto* keychain = live();
  return keychain ? keychain->add(query, asked) : keychain_status::kNotAvailable;
}

int32_t SystemKeychain::update(const KeychainQuery& query, const KeychainQuery& changes,
                               KeychainAsked asked) {
  auto* keychain = live();
  return keychain ? keychain->update(query, changes, asked) : keychain_status::kNotAvailable;
}

KeychainCopy SystemKeychain::copy(const KeychainQuery& query, KeychainAsked asked) {
  auto* keychain = live();
  return keychain ? keychain->copy(query, asked) : KeychainCopy{keychain_status::kNotAvailable, std::nullopt};
}

int32_t SystemKeychain::remove(const KeychainQuery& query, KeychainAsked asked) {
  auto* keychain = live();
  return keychain ? keychain->remove(query, asked) : keychain_status::kNotAvailable;
}

}  // namespace vantle::platform
