// The PNG module: PngWriter over libpng, built as lib/vantle/png.so and loaded with the first
// screen picture, so libpng is not in memory before.
#include <png.h>

#include <csetjmp>

#include "platform/png_writer.h"

namespace vantle::platform {
namespace {

void append(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

void flush(png_structp) {}

// Writes the rows into `out`; false when libpng reports an error. Only plain values live across
// the setjmp, as libpng's error path requires.
bool writeRows(const uint8_t* rgb, uint32_t width, uint32_t height, std::vector<uint8_t>* out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, append, flush);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const size_t stride = static_cast<size_t>(width) * 3;
  for (uint32_t y = 0; y < height; ++y) png_write_row(png, const_cast<png_bytep>(rgb + y * stride));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

class LibpngWriter final : public PngWriter {
 public:
  std::optional<std::vector<uint8_t>> write(const uint8_t* rgb, uint32_t width,
                                            uint32_t height) const override {
    std::vector<uint8_t> out;
    if (!writeRows(rgb, width, height, &out)) return std::nullopt;
    return out;
  }
};

}  // namespace
}  // namespace vantle::platform

extern "C" __attribute__((visibility("default"))) const vantle::platform::PngWriter* vantle_png_writer() {
  static const vantle::platform::LibpngWriter writer;
  return &writer;
}
