/*
 * Turns the declared sensor state into a published Biometry value, which biometry() reads back
 * after refreshing the desktop.
 */
#include "platform/biometry.h"

#include "platform/lenient_json.h"

namespace vantle::platform {

void BiometryFacet::onChange(const DesktopState& state) {
  const Json& doc = state.file("biometry.json");
  Biometry next;
  next.canEvaluate = lenient::flag(doc, "canEvaluate", false);
  const std::string type = lenient::text(doc, "type");
  // Names must match exactly; other text, such as "TouchID", leaves the type at none without
  // affecting canEvaluate.
  if (type == "touchId") next.type = BiometryType::touchId;
  if (type == "faceId") next.type = BiometryType::faceId;
  if (type == "opticId") next.type = BiometryType::opticId;
  biometry_.publish(next);
}

Biometry biometry(Desktop& desktop) {
  desktop.state();  // brings the facet up to date with the files
  return desktop.facet<BiometryFacet>().current();
}

}  // namespace vantle::platform
