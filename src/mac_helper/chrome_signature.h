// The code-signature checks of Chrome set-up, made with the browser-host library's checks: the
// parent-browser check that the host applies to its browser, and the requirement it builds for
// Chrome's signer.
#pragma once

#include "chrome/chrome_switch_mac.h"

namespace vantle {

// Both checks read programs from disk: call them off the main thread.
ChromeSignature liveChromeSignature();

}  // namespace vantle
