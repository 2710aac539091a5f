#include "platform/defaults_file.h"

namespace vantle::platform {

Json parseDefaults(std::string_view text) {
  auto doc = parseJson(text);
  return doc && doc->is_object() ? *doc : Json::object();
}

}  // namespace vantle::platform
