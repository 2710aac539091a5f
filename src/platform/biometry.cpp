#include "platform/biometry.h"

namespace vantle::platform {

void BiometryFacet::onChange(const DesktopState& state) {
  const Json& doc = state.file("biometry.json");
  Biometry next;
  next.canEvaluate = doc.value("canEvaluate", Json()) == true;
  const Json type = doc.value("type", Json());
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
