// PNG encoding of screen pictures (libpng, in the PNG module: platform/png_writer.h).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/screen_capture.h"

namespace vantle::platform {

// The PNG file of `image` (8-bit RGB, no interlacing, libpng's default filters and zlib level 6);
// none when it cannot be encoded (an empty image, libpng fails, or the PNG module cannot be loaded).
// Pure; safe for concurrent use.
std::optional<std::vector<uint8_t>> encodePng(const Image& image);

}  // namespace vantle::platform
