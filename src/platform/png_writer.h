// The PNG writer behind encodePng: implemented by the PNG module (lib/vantle/png.so,
// platform/loadable_module.h), which only screen pictures load, and which exports
// `vantle_png_writer` (PngWriterFactory).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace vantle::platform {

class PngWriter {
 public:
  // The PNG file of `height` rows of `width` 8-bit RGB pixels at `rgb` (no interlacing, libpng's
  // default filters and zlib level 6); none when libpng fails. Safe for concurrent use.
  virtual std::optional<std::vector<uint8_t>> write(const uint8_t* rgb, uint32_t width,
                                                    uint32_t height) const = 0;

 protected:
  ~PngWriter() = default;  // the module owns its writer
};

inline constexpr const char* kPngModule = "png";
inline constexpr const char* kPngWriterFactory = "vantle_png_writer";
// The module's writer, alive for the program's life.
using PngWriterFactory = const PngWriter* (*)();

}  // namespace vantle::platform
