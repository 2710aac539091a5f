#include "platform/biometry.h"

namespace vantle::platform {

Biometry biometry(Desktop& desktop) {
  auto state = desktop.state();
  auto file = state->files.find("biometry.json");
  Biometry out;
  if (file == state->files.end() || !file->second.is_object()) return out;
  const Json& doc = file->second;
  out.canEvaluate = doc.value("canEvaluate", Json()) == true;
  const Json type = doc.value("type", Json());
  if (type == "touchId") out.type = BiometryType::touchId;
  if (type == "faceId") out.type = BiometryType::faceId;
  if (type == "opticId") out.type = BiometryType::opticId;
  return out;
}

}  // namespace vantle::platform
