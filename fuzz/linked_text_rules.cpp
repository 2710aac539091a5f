// The fuzz targets link the locale module's text rules into the program instead of loading them.
#include "platform/text_rules.h"

extern "C" const vantle::platform::TextRules* vantle_text_rules();

namespace vantle::platform {

const TextRules* textRules() {
  return vantle_text_rules();
}

}  // namespace vantle::platform
