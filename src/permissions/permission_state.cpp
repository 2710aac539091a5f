/*
 * Converts permission states to their wire strings and back by searching one table, so the two
 * directions cannot disagree.
 */
#include "permissions/permission_state.h"

#include <array>
#include <utility>

namespace vantle {

namespace {

// A new state needs a row here, or it is written as "unknown" and cannot be read back.
constexpr std::array<std::pair<PermissionState, std::string_view>, 5> kWire = {{
    {PermissionState::granted, "granted"},
    {PermissionState::denied, "denied"},
    {PermissionState::not_asked, "not_asked"},
    {PermissionState::unknown, "unknown"},
    {PermissionState::missing_app, "missing_app"},
}};

}  // namespace

std::string_view wireString(PermissionState state) {
  for (const auto& [s, text] : kWire) {
    if (s == state) return text;
  }
  return "unknown";
}

std::optional<PermissionState> permissionState(std::string_view text) {
  for (const auto& [s, wire] : kWire) {
    if (wire == text) return s;
  }
  return std::nullopt;
}

}  // namespace vantle
