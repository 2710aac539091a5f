// The sign-in store over the user's keychain. Every call, the caller gate included, runs on one
// serial queue ("ai.vantle.helper.signins"), one at a time in the order the calls came, so the
// main thread stays free while the keychain works. Each call hands the keychain the moment it was
// made, so a call queued behind one that waits on a silent keychain still answers "unavailable"
// within the keychain's bound of its request (platform/keychain.h).
#pragma once

#include <functional>
#include <memory>

#include "core/helper_failure.h"
#include "personal/signin_answer.h"
#include "personal/signin_store.h"
#include "platform/keychain.h"
#include "runtime/serial_queue.h"

namespace vantle {

class LiveSigninStore final : public SigninStore {
 public:
  // True while the helper may serve sign-ins. Called on the store's queue, once per call.
  using CallerGate = std::function<bool()>;

  // The helper's gate: its parent is the signed assistant app that started it (the caller check).
  static bool parentIsApp();

  LiveSigninStore(std::shared_ptr<platform::KeychainBackend> backend, CallerGate caller);
  // Lets the queue's thread end once the calls already queued have run.
  ~LiveSigninStore() override;

  Awaitable<Json> run(SigninCall call) override;

  // One call's work, as it runs on the queue: the caller gate, then the keychain calls, each given
  // `asked`, when the call was made. Throws unavailable() or failed(); the answer holds at most 50
  // entries or 1,000 places.
  static SigninAnswer perform(platform::KeychainBackend& backend, const CallerGate& caller,
                              const SigninCall& call, platform::KeychainAsked asked);

  // The sort key of one listed item: server, protocol, path, authentication type and account
  // (each "" when missing) and the port in decimal, joined by NUL characters. Pure.
  static std::string order(const KeychainQuery& attributes);

  static HelperFailure unavailable() {
    return {"unavailable", "The keychain is not available to the Mac helper."};
  }
  static HelperFailure failed() {
    return {"keychain_failed", "The keychain could not finish this operation."};
  }

 private:
  std::shared_ptr<platform::KeychainBackend> backend_;
  CallerGate caller_;
  std::shared_ptr<runtime::SerialQueue> queue_;
};

}  // namespace vantle
