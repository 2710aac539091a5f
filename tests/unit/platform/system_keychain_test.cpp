// A keychain module that cannot be used answers as a keychain that is not there.
#include "platform/system_keychain.h"

#include <gtest/gtest.h>

#include <fstream>

#include "temp_folder.h"

namespace vantle::platform {
namespace {

TEST(SystemKeychain, AnUnusableModuleAnswersNotAvailableToEveryCall) {
  test_support::TempFolder folder;
  const std::string notALibrary = folder.path() + "/keychain.so";
  std::ofstream(notALibrary) << "not a library";
  for (const std::string& module : {folder.path() + "/missing.so", notALibrary}) {
    SystemKeychain keychain(module);
    const KeychainQuery item = {
        {std::string(keychain::kClass), std::string(keychain::kClassInternetPassword)},
        {std::string(keychain::kValueData), Bytes{1, 2}}};
    const KeychainAsked now = std::chrono::steady_clock::now();
    // Twice: a failed load is not a crash the second time either.
    for (int round = 0; round < 2; ++round) {
      EXPECT_EQ(keychain.add(item, now), keychain_status::kNotAvailable) << module;
      EXPECT_EQ(keychain.update(item, item, now), keychain_status::kNotAvailable) << module;
      EXPECT_EQ(keychain.remove(item, now), keychain_status::kNotAvailable) << module;
      const KeychainCopy found = keychain.copy(item, now);
      EXPECT_EQ(found.status, keychain_status::kNotAvailable) << module;
      EXPECT_FALSE(found.result) << module;
    }
  }
}

}  // namespace
}  // namespace vantle::platform
