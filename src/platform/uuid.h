// Fresh random UUIDs in their standard upper-case text form ("1B4E28BA-2FA1-11D2-883F-0016D3CCA427").
#pragma once

#include <string>

namespace vantle::platform {

// Safe for concurrent use.
std::string newUuid();

}  // namespace vantle::platform
