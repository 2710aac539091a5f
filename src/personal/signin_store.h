// The sign-in store as the dispatcher reaches it: runs one validated sign-in call.
#pragma once

#include "base/json.h"
#include "personal/signin_call.h"
#include "runtime/asio.h"

namespace vantle {

// One per helper; main thread only.
class SigninStore {
 public:
  virtual ~SigninStore() = default;
  // Performs `call` on the store's serial keychain queue and answers the call's map. Throws
  // "unavailable" when the caller check refuses or the keychain is unavailable, and
  // "keychain_failed" for any other keychain error. The request suspends meanwhile; its
  // cancellation does not interrupt a keychain call already queued.
  virtual Awaitable<Json> run(SigninCall call) = 0;
};

}  // namespace vantle
