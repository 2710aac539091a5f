// PNG encoding of screen pictures (libpng).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/screen_capture.h"

namespace vantle::platform {

// The PNG file of `image` (8-bit RGB, no interlacing, libpng's default filters and zlib level 6);
// none when it cannot be encoded (an empty image, or libpng fails). Pure; safe for concurrent use.
std::optional<std::vector<uint8_t>> encodePng(const Image& image);

}  // namespace vantle::platform
