// The one state type of every privacy permission, and its wire strings.
#pragma once

#include <optional>
#include <string_view>

namespace vantle {

enum class PermissionState { granted, denied, not_asked, unknown, missing_app };

// "granted", "denied", "not_asked", "unknown" or "missing_app".
std::string_view wireString(PermissionState state);

// The state whose wire string is exactly `text` (case-sensitive, untrimmed); none otherwise.
std::optional<PermissionState> permissionState(std::string_view text);

}  // namespace vantle
