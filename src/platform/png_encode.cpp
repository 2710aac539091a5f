#include "platform/png_encode.h"

#include "platform/loadable_module.h"
#include "platform/png_writer.h"

namespace vantle::platform {
namespace {

// The writer of the PNG module, loaded with the first picture; null when it cannot be loaded.
const PngWriter* writer() {
  static LoadableModule module(LoadableModule::inProgramFolder(kPngModule));
  try {
    static const PngWriter* const loaded = module.function<PngWriterFactory>(kPngWriterFactory)();
    return loaded;
  } catch (const ModuleUnavailable&) {
    return nullptr;
  }
}

}  // namespace

std::optional<std::vector<uint8_t>> encodePng(const Image& image) {
  if (image.width == 0 || image.height == 0 ||
      image.rgb.size() != static_cast<size_t>(image.width) * image.height * 3)
    return std::nullopt;
  const PngWriter* png = writer();
  if (!png) return std::nullopt;
  return png->write(image.rgb.data(), image.width, image.height);
}

}  // namespace vantle::platform
