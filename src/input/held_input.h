// What the helper's own events hold down: keys whose key-down was posted without its key-up, and
// mouse buttons with the point of their last down or dragged event. Main thread only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

#include "input/input_plan.h"

namespace vantle {

struct HeldInput {
  std::vector<uint16_t> keys;               // press order, each code at most once
  std::map<uint32_t, ScreenPoint> buttons;  // button number -> global point

  void pressKey(uint16_t code) {
    if (std::find(keys.begin(), keys.end(), code) == keys.end()) keys.push_back(code);
  }
  void liftKey(uint16_t code) { keys.erase(std::remove(keys.begin(), keys.end(), code), keys.end()); }
  bool empty() const { return keys.empty() && buttons.empty(); }
};

}  // namespace vantle
