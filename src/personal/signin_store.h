// The sign-in store as the dispatcher reaches it: runs one validated sign-in call.
#pragma once

#include "core/json.h"
#include "core/unsupported.h"
#include "personal/signin_call.h"

namespace vantle {

// One per helper. `run` is called on the main thread and suspends while the keychain works
// elsewhere; it answers the call's map or throws "unavailable" / "keychain_failed".
class SigninStore {
 public:
  virtual ~SigninStore() = default;
  virtual Awaitable<Json> run(SigninCall call) = 0;
};

class UnsupportedSigninStore final : public SigninStore {
 public:
  Awaitable<Json> run(SigninCall) override { return unsupportedAsync(); }
};

}  // namespace vantle
