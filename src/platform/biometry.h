// Biometric authentication of the simulated Mac ("biometry.json"): whether the device-owner
// policy with biometry can be evaluated, and the kind of sensor. Safe for concurrent use.
#pragma once

#include "platform/desktop.h"

namespace vantle::platform {

enum class BiometryType { none, touchId, faceId, opticId };

struct Biometry {
  bool canEvaluate = false;  // enrolled and available
  BiometryType type = BiometryType::none;
};

// The state's answer; a Mac without the file has no biometry.
Biometry biometry(Desktop& desktop);

}  // namespace vantle::platform
