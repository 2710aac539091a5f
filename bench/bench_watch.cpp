// Demonstration recording benchmark. Without arguments it runs bench_watch.py (the key flood and
// the picture set, with the programs built next to this one). With "baseline <desktop folder>" it
// is the script's baseline: it draws the first display of that desktop as a capture would and
// encodes it with libpng alone, printing the encoding's time and the peak memory of both (the
// image and the encoder) as JSON: {"seconds", "peakBytes", "pngBytes"}.
#include <png.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "platform/screen_capture.h"
#include "run_script.h"

namespace {

void append(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

void flush(png_structp) {}

// libpng alone: the same format and settings as the helper's pictures, encoded to memory.
std::vector<unsigned char> encode(const vantle::platform::Image& image) {
  std::vector<unsigned char> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, append, flush);
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (uint32_t y = 0; y < image.height; ++y)
    png_write_row(png, const_cast<png_bytep>(image.rgb.data() + size_t{y} * image.width * 3));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// The process's peak resident size since the last reset, in bytes.
long peakBytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6)) * 1024;
  return 0;
}

long residentBytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6)) * 1024;
  return 0;
}

int baseline(const std::string& folder) {
  vantle::platform::Desktop desktop(folder);
  auto content = vantle::platform::shareableContent(desktop);
  if (!content || content->displays.empty()) return 1;
  const auto& display = content->displays.front();
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
  const long before = residentBytes();
  auto image = vantle::platform::drawDisplay(desktop, {display, {}}, {display.width, display.height, true});
  const auto begun = std::chrono::steady_clock::now();
  std::vector<unsigned char> png = encode(*image);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
  std::printf("{\"seconds\": %.6f, \"peakBytes\": %ld, \"pngBytes\": %zu}\n", seconds, peakBytes() - before,
              png.size());
  return png.empty() ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "baseline") return baseline(argv[2]);
  return runBenchScript(__FILE__, "bench_watch.py");
}
